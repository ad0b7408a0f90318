/*
 * Gives access to the embedded fonts and reads family names and spacing from font faces. Faces
 * come either from memory, opened with FreeType and described by fontconfig, or from a fontconfig
 * listing of the system; both routes end in face_of, so their results can be mixed in one list.
 */
#include "widget-kit/theme/bundled_fonts.hpp"

#include <QFont>

// FreeType's macro include and fcfreetype.h need this order.
// clang-format off
#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fontconfig.h>
#include <fontconfig/fcfreetype.h>
// clang-format on
#include <memory>

namespace widget_kit::bundled_fonts {

extern const std::span<const std::byte> kFontData[15];

namespace {

    FontFace face_of(FcPattern* pattern)
    {
        FontFace face;
        FcChar8* family = nullptr;
        // A face can carry several family names, and the loop ends at the first index without one.
        // The strings belong to the pattern and are copied before it is destroyed.
        for (int i = 0; FcPatternGetString(pattern, FC_FAMILY, i, &family) == FcResultMatch; ++i)
            face.families.emplace_back(reinterpret_cast<const char*>(family));
        int spacing = FC_PROPORTIONAL;
        // A face without a spacing entry counts as proportional. The comparison accepts
        // character-cell fonts along with monospaced ones, but not dual-width fonts.
        if (FcPatternGetInteger(pattern, FC_SPACING, 0, &spacing) == FcResultMatch)
            face.monospaced = spacing >= FC_MONO;
        return face;
    }

    // A null lib means that FreeType did not start; the destructor and faces_from_memory both test
    // for it.
    struct FreeTypeLibrary {
        FT_Library lib = nullptr;
        FreeTypeLibrary() { FT_Init_FreeType(&lib); }
        ~FreeTypeLibrary()
        {
            if (lib)
                FT_Done_FreeType(lib);
        }
    };

} // namespace

std::span<const std::span<const std::byte>> font_data()
{
    return kFontData;
}

std::vector<std::string> register_bundled_fonts(ui::TextSystem& text_system)
{
    // Settings saved while the built-in family went by the name "Lilex" still ask for it.
    QFont::insertSubstitution(QStringLiteral("Lilex"), QString::fromUtf8(TERMINAL_FAMILY));
    return text_system.add_fonts(font_data());
}

std::vector<FontFace> faces_from_memory(std::span<const std::byte> data)
{
    // One library per thread, so that threads do not share FreeType state and need no lock.
    static thread_local FreeTypeLibrary ft;
    std::vector<FontFace> out;
    if (!ft.lib)
        return out;
    // The number of faces is known only after the first is open, so count starts at 1 and is then
    // corrected. A collection of three is read at 0, 1 and 2. A face that fails to open ends the
    // loop but keeps those already found.
    for (FT_Long index = 0, count = 1; index < count; ++index) {
        FT_Face raw = nullptr;
        if (FT_New_Memory_Face(ft.lib, reinterpret_cast<const FT_Byte*>(data.data()),
                FT_Long(data.size()), index, &raw))
            break;
        std::unique_ptr<FT_FaceRec_, decltype(&FT_Done_Face)> face(raw, &FT_Done_Face);
        count = face->num_faces;
        std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(
            FcFreeTypeQueryFace(
                face.get(), reinterpret_cast<const FcChar8*>(""), unsigned(index), nullptr),
            &FcPatternDestroy);
        if (pattern)
            out.push_back(face_of(pattern.get()));
    }
    return out;
}

std::vector<FontFace> system_faces()
{
    std::vector<FontFace> out;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config)
        return out;
    std::unique_ptr<FcConfig, decltype(&FcConfigDestroy)> guard(config, &FcConfigDestroy);
    // A pattern without properties matches every font.
    std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> all(
        FcPatternCreate(), &FcPatternDestroy);
    // Listed fonts carry just these properties. face_of reads family and spacing, so without
    // FC_SPACING no face would be reported as monospaced.
    std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> props(
        FcObjectSetBuild(FC_FAMILY, FC_SPACING, FC_FILE, FC_INDEX, nullptr), &FcObjectSetDestroy);
    std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> set(
        FcFontList(config, all.get(), props.get()), &FcFontSetDestroy);
    if (!set)
        return out;
    for (int i = 0; i < set->nfont; ++i)
        out.push_back(face_of(set->fonts[i]));
    return out;
}

} // namespace widget_kit::bundled_fonts
