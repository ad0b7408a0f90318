#include "ui/text_system.hpp"

#include "tarvo-base/utf8.hpp"
#include "ui/cell_shapes.hpp"
#include "ui/detail/hasher.hpp"
#include "ui/glyphs.hpp"
#include "ui/grid_line.hpp"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QRawFont>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <utf8proc.h>

#include <array>
#include <cstring>
#include <optional>

namespace ui {

namespace {

    // UTF-8 text decoded into a QString with offset maps both ways. Invalid bytes become U+FFFD,
    // one byte each, so the maps stay exact for any input. A character drawn as a mark (below)
    // may take several UTF-16 units, each mapping back to the character's first byte.
    struct Prepared {
        QString qs;
        std::vector<std::uint32_t>
            u8_to_u16; // len + 1 entries; continuation bytes map to their char
        std::vector<std::uint32_t> u16_to_u8; // qs.size() + 1 entries

        /// Whether UTF-16 unit i starts the drawing of a character of the text.
        bool starts_char(int i) const
        {
            return u8_to_u16[u16_to_u8[std::size_t(i)]] == std::uint32_t(i);
        }
    };

    // What the text is shaped as: one line, a paragraph whose line feeds end rows, or a
    // terminal row (whose cells hold what the terminal put there, drawn as it stands).
    enum class Lines : std::uint8_t { One, Paragraph, Grid };

    bool bidi_control(char32_t c)
    {
        return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E
            || c == 0x200F || c == 0x061C;
    }

    // How a character that would change or hide what the text says is drawn, so that a name
    // from a server or a file shows what it holds: C0 controls as their control pictures (ESC
    // as U+241B, a line feed of a single line as U+240A, DEL as U+2421); C1 controls, the
    // bidirectional controls and the line separators of a single line as their code
    // ("<U+202E>"), kept left-to-right whatever the text around them, so that they reorder
    // nothing. A tab stays a tab; in a paragraph a line feed (and a carriage return before it)
    // and the line separators end the row. `next` is the character after `c` (0 at the end).
    // Returns false when the character is drawn as itself.
    bool mark_of(char32_t c, char32_t next, Lines lines, QString& out)
    {
        if (lines == Lines::Paragraph && (c == U'\n' || (c == U'\r' && next == U'\n'))) {
            // Qt breaks at the line separator, not at U+000A; the carriage return takes no room.
            out.append(QChar(char16_t(c == U'\n' ? 0x2028 : 0x200B)));
            return true;
        }
        if ((c < 0x20 && c != U'\t') || c == 0x7F) {
            out.append(QChar(char16_t(c == 0x7F ? 0x2421 : 0x2400 + c)));
            return true;
        }
        const bool c1 = c >= 0x80 && c < 0xA0;
        const bool separator = (c == 0x2028 || c == 0x2029) && lines == Lines::One;
        if (!c1 && !separator && !bidi_control(c))
            return false;
        // Inside left-to-right isolates of the text system's own.
        out.append(QChar(char16_t(0x2066)));
        out.append(QString::asprintf("<U+%04X>", unsigned(c)));
        out.append(QChar(char16_t(0x2069)));
        return true;
    }

    Prepared prepare(std::string_view s, Lines lines)
    {
        Prepared p;
        p.u8_to_u16.resize(s.size() + 1);
        p.qs.reserve(qsizetype(s.size()));
        std::size_t i = 0;
        while (i < s.size()) {
            const auto [cp, n] = tarvo_base::utf8::decode(s, i);
            auto u16 = std::uint32_t(p.qs.size());
            for (std::size_t k = 0; k < std::size_t(n); ++k)
                p.u8_to_u16[i + k] = u16;
            char32_t c = char32_t(cp);
            const std::size_t after = i + std::size_t(n);
            if (lines != Lines::Grid && (c < 0xA0 || (c >= 0x2000 && c <= 0x206F) || c == 0x061C)) {
                const char32_t next = c == U'\r' && after < s.size() ? char32_t(s[after]) : 0;
                if (mark_of(c, next, lines, p.qs)) {
                    p.u16_to_u8.resize(std::size_t(p.qs.size()), std::uint32_t(i));
                    i = after;
                    continue;
                }
            }
            if (c >= 0x10000) {
                p.qs.append(QChar(QChar::highSurrogate(c)));
                p.qs.append(QChar(QChar::lowSurrogate(c)));
                p.u16_to_u8.push_back(std::uint32_t(i));
                p.u16_to_u8.push_back(std::uint32_t(i));
            } else {
                p.qs.append(QChar(char16_t(c)));
                p.u16_to_u8.push_back(std::uint32_t(i));
            }
            i = after;
        }
        p.u8_to_u16[s.size()] = std::uint32_t(p.qs.size());
        p.u16_to_u8.push_back(std::uint32_t(s.size()));
        return p;
    }

    void append_key(std::string& k, const void* p, std::size_t n)
    {
        k.append(static_cast<const char*>(p), n);
    }
    void append_key(std::string& k, const Font& f)
    {
        k += f.family;
        for (auto& fb : f.fallbacks) {
            k += '\x1f';
            k += fb;
        }
        k += '\x1e';
        append_key(k, &f.weight, sizeof f.weight);
        k += f.italic ? 'i' : 'n';
        for (auto& feature : f.features) {
            k += feature.tag;
            append_key(k, &feature.value, sizeof feature.value);
        }
    }

    // A shaped line's key, looked up in every frame for every line shaped: the text, its size,
    // the wrap width (negative for one line) and the runs (fonts, colours, decorations). A lookup
    // hashes the text and the runs' fixed-size parts without copying anything; the font names
    // are compared on a hit only, as two runs of one text rarely differ in their family alone.
    // Floats compare by their bits, so a key always finds itself.
    template <typename T> bool same_bits(const T& a, const T& b)
    {
        return std::memcmp(&a, &b, sizeof(T)) == 0;
    }
    bool same_bits(const std::optional<Hsla>& a, const std::optional<Hsla>& b)
    {
        return a.has_value() == b.has_value() && (!a || same_bits(*a, *b));
    }
    bool same_bits(const std::optional<Underline>& a, const std::optional<Underline>& b)
    {
        return a.has_value() == b.has_value()
            && (!a
                || (same_bits(a->color, b->color) && same_bits(a->thickness, b->thickness)
                    && a->wavy == b->wavy));
    }
    bool same_bits(const std::optional<Strikethrough>& a, const std::optional<Strikethrough>& b)
    {
        return a.has_value() == b.has_value()
            && (!a || (same_bits(a->color, b->color) && same_bits(a->thickness, b->thickness)));
    }
    bool same_run(const TextRun& a, const TextRun& b)
    {
        return a.len == b.len && same_bits(a.color, b.color) && a.font.weight == b.font.weight
            && a.font.italic == b.font.italic && same_bits(a.background, b.background)
            && same_bits(a.underline, b.underline) && same_bits(a.strikethrough, b.strikethrough)
            && a.font.family == b.font.family && a.font.fallbacks == b.font.fallbacks
            && a.font.features == b.font.features;
    }

    struct LineKeyView {
        std::string_view text;
        float px;
        float wrap_width;
        std::span<const TextRun> runs;
        std::size_t hash;
    };

    LineKeyView line_key(
        std::string_view text, float px, std::span<const TextRun> runs, float wrap_width)
    {
        detail::Hasher h;
        h.add(std::hash<std::string_view> {}(text));
        h.add(px);
        h.add(wrap_width);
        for (auto& r : runs) {
            h.add(r.len);
            h.add(std::uint64_t(r.font.weight) << 1 | std::uint64_t(r.font.italic));
            h.add(
                r.font.family.size() << 8 | r.font.fallbacks.size() | r.font.features.size() << 4);
            h.add(r.color);
            if (r.background)
                h.add(*r.background);
            h.add(std::uint64_t(r.background.has_value())
                | std::uint64_t(r.underline.has_value()) << 1
                | std::uint64_t(r.strikethrough.has_value()) << 2);
        }
        return { text, px, wrap_width, runs, std::size_t(h.h) };
    }

    struct LineKey {
        std::string text;
        float px;
        float wrap_width;
        std::vector<TextRun> runs;
        std::size_t hash;

        explicit LineKey(const LineKeyView& v)
            : text(v.text)
            , px(v.px)
            , wrap_width(v.wrap_width)
            , runs(v.runs.begin(), v.runs.end())
            , hash(v.hash)
        {
        }
        LineKeyView view() const { return { text, px, wrap_width, runs, hash }; }
    };

    struct LineKeyHash {
        using is_transparent = void;
        std::size_t operator()(const LineKey& k) const { return k.hash; }
        std::size_t operator()(const LineKeyView& k) const { return k.hash; }
    };

    struct LineKeyEqual {
        using is_transparent = void;
        static bool same(const LineKeyView& a, const LineKeyView& b)
        {
            if (a.hash != b.hash || !same_bits(a.px, b.px) || !same_bits(a.wrap_width, b.wrap_width)
                || a.text != b.text || a.runs.size() != b.runs.size())
                return false;
            for (std::size_t i = 0; i < a.runs.size(); ++i)
                if (!same_run(a.runs[i], b.runs[i]))
                    return false;
            return true;
        }
        bool operator()(const LineKey& a, const LineKey& b) const
        {
            return same(a.view(), b.view());
        }
        bool operator()(const LineKeyView& a, const LineKey& b) const { return same(a, b.view()); }
        bool operator()(const LineKey& a, const LineKeyView& b) const { return same(a.view(), b); }
    };

} // namespace

QString marked_line(std::string_view text)
{
    return prepare(text, Lines::One).qs;
}

QFont to_qfont(const Font& font, int pixel_size)
{
    QFont f;
    QStringList families;
    // A family with a registered substitute (a role name served by another face) resolves to it
    // here, so raw-font metrics and laid-out text agree on the face.
    auto resolved = [](const std::string& name) {
        QString family = QString::fromStdString(name);
        QStringList subs = QFont::substitutes(family);
        return subs.isEmpty() ? family : subs.front();
    };
    families << resolved(font.family);
    for (auto& fb : font.fallbacks)
        families << resolved(fb);
    f.setFamilies(families);
    f.setPixelSize(std::max(1, pixel_size));
    f.setWeight(QFont::Weight(std::clamp(font.weight, 100, 900)));
    f.setItalic(font.italic);
    f.setHintingPreference(QFont::PreferNoHinting);
    // Qt 6.4 cannot turn one OpenType feature off. A font without contextual alternates is
    // laid out unshaped instead, which in scripts that need no shaping also leaves out
    // ligatures and kerning; Qt still shapes the scripts that need it.
    if (turns_off(font, "calt"))
        f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
}

// Whether `f` is a real font. For characters that no installed font covers, Qt shapes with a
// stand-in face that has no font tables; asking it for its family or metrics crashes, so such
// runs are drawn with a real face's missing-glyph box instead.
static bool has_tables(const QRawFont& f)
{
    return f.isValid() && !f.fontTable("head").isEmpty();
}

struct TextSystem::Impl {
    struct Entry {
        std::shared_ptr<const ShapedLineData> line;
        std::shared_ptr<const WrappedLine> wrapped;
        std::uint64_t last_used = 0;
    };
    struct Retarget {
        QRawFont reference;
        float px;
        QRawFont sized;
    };
    struct ClusterGlyph {
        QRawFont font; // at the reference size
        std::vector<quint32> glyphs;
        std::vector<QPointF>
            positions; // reference units, relative to the cluster's start and baseline
        float extent = 0; // the right end of the last advance, reference units
    };

    // A font seen by the grid shaper: its metrics at the reference size and the glyphs of the
    // printable ASCII characters, so a terminal row needs no string keys for them.
    struct GridFont {
        Font font;
        float ascent = 0, descent = 0, underline_position = 0;
        std::array<std::optional<std::vector<ClusterGlyph>>, 128> ascii;
    };

    struct GridShaper;

    std::unordered_map<LineKey, Entry, LineKeyHash, LineKeyEqual> lines;
    std::unordered_map<std::string, std::vector<ClusterGlyph>> clusters;
    std::vector<Retarget> retargets;
    std::vector<std::unique_ptr<GridFont>> grid_fonts;
    std::uint64_t frame = 1;

    Entry& entry(const LineKeyView& key)
    {
        auto it = lines.find(key);
        if (it == lines.end())
            it = lines.emplace(LineKey(key), Entry {}).first;
        it->second.last_used = frame;
        return it->second;
    }

    GridFont& grid_font(const Font& font)
    {
        for (auto& g : grid_fonts)
            if (g->font == font)
                return *g;
        auto g = std::make_unique<GridFont>();
        g->font = font;
        QRawFont raw = QRawFont::fromFont(to_qfont(font, int(reference_size)));
        g->ascent = float(raw.ascent());
        g->descent = float(raw.descent());
        g->underline_position = float(raw.underlinePosition());
        grid_fonts.push_back(std::move(g));
        return *grid_fonts.back();
    }

    const std::vector<ClusterGlyph>& ascii_cluster(GridFont& g, char c)
    {
        auto& slot = g.ascii[std::size_t(c)];
        if (!slot)
            slot = cluster(QString(QChar(c)), g.font);
        return *slot;
    }

    QRawFont sized(const QRawFont& reference, float px)
    {
        for (auto& r : retargets)
            if (r.px == px && r.reference == reference)
                return r.sized;
        QRawFont s = reference;
        s.setPixelSize(px);
        retargets.push_back({ reference, px, s });
        return s;
    }

    void apply_runs(QTextLayout& layout, const Prepared& p, std::span<const TextRun> runs)
    {
        layout.setFont(to_qfont(runs.empty() ? Font {} : runs.front().font, int(reference_size)));
        QList<QTextLayout::FormatRange> formats;
        std::size_t start = 0, len = p.u8_to_u16.size() - 1;
        for (auto& r : runs) {
            std::size_t end = std::min(len, start + r.len);
            QTextLayout::FormatRange fr;
            fr.start = int(p.u8_to_u16[start]);
            fr.length = int(p.u8_to_u16[end]) - fr.start;
            fr.format.setFont(to_qfont(r.font, int(reference_size)));
            if (fr.length > 0)
                formats << fr;
            start = end;
        }
        layout.setFormats(formats);
    }

    std::shared_ptr<ShapedLineData> build_row(QTextLayout& layout, const QTextLine& line,
        const Prepared& p, std::string_view text, float px, std::span<const TextRun> runs)
    {
        const float ratio = px / reference_size;
        int from16 = line.textStart(), to16 = line.textStart() + line.textLength();
        std::size_t from8 = p.u16_to_u8[std::size_t(from16)], to8 = p.u16_to_u8[std::size_t(to16)];
        auto d = std::make_shared<ShapedLineData>();
        d->text = std::string(text.substr(from8, to8 - from8));
        d->font_size = px;
        // The line's left edge: right-to-left text starts its cursor at the right end, so
        // measuring from the first cursor would place its glyphs left of the line.
        qreal x0 = line.x();
        d->width = float(line.naturalTextWidth()) * ratio;
        d->ascent = float(line.ascent()) * ratio;
        d->descent = float(line.descent()) * ratio;
        for (int i = from16; i < to16; ++i)
            if (layout.isValidCursorPosition(i) && p.starts_char(i))
                d->glyphs.emplace_back(
                    p.u16_to_u8[std::size_t(i)] - from8, float(line.cursorToX(i) - x0) * ratio);
        qreal base_y = line.y() + line.ascent();
        std::size_t start8 = 0;
        bool have_underline_pos = false;
        for (auto& r : runs) {
            std::size_t end8 = std::min(text.size(), start8 + r.len);
            int rs = std::max(from16, int(p.u8_to_u16[start8])),
                re = std::min(to16, int(p.u8_to_u16[end8]));
            start8 = end8;
            if (re <= rs)
                continue;
            for (const QGlyphRun& gr : layout.glyphRuns(rs, re - rs)) {
                QRawFont face = gr.rawFont();
                auto ids = gr.glyphIndexes();
                if (!has_tables(face)) {
                    // No installed font covers these characters: the run's own face draws its
                    // missing-glyph box in their place.
                    face = QRawFont::fromFont(to_qfont(r.font, int(reference_size)));
                    ids.fill(0);
                }
                QRawFont rf = sized(face, px);
                if (!have_underline_pos) {
                    d->underline_position = float(rf.underlinePosition());
                    have_underline_pos = true;
                }
                QList<QPointF> pos = gr.positions();
                for (auto& pt : pos) {
                    pt = QPointF((pt.x() - x0) * ratio, (pt.y() - base_y) * ratio);
                    d->rise = std::max(d->rise, float(-pt.y()));
                    d->drop = std::max(d->drop, float(pt.y()));
                }
                QGlyphRun out;
                out.setRawFont(rf);
                out.setGlyphIndexes(ids);
                out.setPositions(pos);
                d->runs.push_back({ out, r.color });
            }
            if (r.background || r.underline || r.strikethrough)
                d->decorations.push_back({ float(line.cursorToX(rs) - x0) * ratio,
                    float(line.cursorToX(re) - x0) * ratio, r.background, r.underline,
                    r.strikethrough });
        }
        if (to16 == from16) {
            QFontMetricsF fm(layout.font());
            d->ascent = float(fm.ascent()) * ratio;
            d->descent = float(fm.descent()) * ratio;
        }
        return d;
    }

    const std::vector<ClusterGlyph>& cluster(const QString& text, const Font& font)
    {
        std::string k = text.toStdString();
        k += '\0';
        append_key(k, font);
        auto it = clusters.find(k);
        if (it != clusters.end())
            return it->second;
        QFont qfont = to_qfont(font, int(reference_size));
        // A grapheme of several characters (a letter and its marks, joined emoji) is shaped
        // whole: its parts need the font's shaping to meet, and no other cell takes part in it.
        const bool one_char
            = text.size() == 1 || (text.size() == 2 && text.at(0).isHighSurrogate());
        if (!one_char)
            qfont.setStyleStrategy(QFont::PreferDefault);
        QTextLayout layout(text, qfont);
        QTextOption opt;
        opt.setWrapMode(QTextOption::NoWrap);
        opt.setUseDesignMetrics(true);
        layout.setTextOption(opt);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        layout.endLayout();
        std::vector<ClusterGlyph> out;
        if (line.isValid()) {
            for (const QGlyphRun& gr : layout.glyphRuns()) {
                ClusterGlyph g;
                g.font = gr.rawFont();
                auto ids = gr.glyphIndexes();
                if (!has_tables(g.font)) {
                    // No installed font covers the cluster: the cluster's own face draws its
                    // missing-glyph box.
                    g.font = QRawFont::fromFont(to_qfont(font, int(reference_size)));
                    ids.fill(0);
                }
                const auto advances = g.font.advancesForGlyphIndexes(ids);
                for (auto id : ids)
                    g.glyphs.push_back(id);
                const auto points = gr.positions();
                for (qsizetype i = 0; i < points.size(); ++i) {
                    g.positions.emplace_back(points[i].x(), points[i].y() - line.ascent());
                    const float right = float(points[i].x())
                        + (i < advances.size() ? float(advances[i].x()) : 0.f);
                    g.extent = std::max(g.extent, right);
                }
                out.push_back(std::move(g));
            }
        }
        return clusters.emplace(std::move(k), std::move(out)).first->second;
    }

    // A face that draws `c` in text presentation: the cluster's own font fell back to a colour
    // emoji face for a character that takes one cell. Monospaced faces come first. Looked up
    // once per character.
    std::optional<Font> text_face(char32_t c, const Font& like)
    {
        auto [it, fresh] = text_faces.try_emplace(c);
        if (fresh) {
            std::optional<std::string> found, proportional;
            for (const QString& family : QFontDatabase::families()) {
                if (family.contains(QStringLiteral("Emoji"), Qt::CaseInsensitive))
                    continue;
                QRawFont raw = QRawFont::fromFont(QFont(family, int(reference_size)));
                if (!raw.isValid() || !raw.supportsCharacter(uint(c)))
                    continue;
                if (QFontDatabase::isFixedPitch(family)) {
                    found = family.toStdString();
                    break;
                }
                if (!proportional)
                    proportional = family.toStdString();
            }
            it->second = found ? found : proportional;
        }
        if (!it->second)
            return std::nullopt;
        Font face = like;
        face.family = *it->second;
        face.fallbacks.clear();
        return face;
    }
    std::unordered_map<char32_t, std::optional<std::string>> text_faces;

    static bool emoji_face(const std::vector<ClusterGlyph>& glyphs)
    {
        for (const auto& g : glyphs)
            if (g.font.familyName().contains(QStringLiteral("Emoji"), Qt::CaseInsensitive))
                return true;
        return false;
    }
};

TextSystem::TextSystem()
    : impl_(std::make_unique<Impl>())
{
}
TextSystem::~TextSystem() = default;

std::vector<std::string> TextSystem::add_fonts(std::span<const std::span<const std::byte>> fonts)
{
    std::vector<std::string> families;
    for (auto data : fonts) {
        QByteArray bytes(reinterpret_cast<const char*>(data.data()), qsizetype(data.size()));
        int id = QFontDatabase::addApplicationFontFromData(bytes);
        if (id < 0)
            continue;
        for (const QString& f : QFontDatabase::applicationFontFamilies(id))
            families.push_back(f.toStdString());
    }
    return families;
}

std::vector<std::string> TextSystem::all_font_names() const
{
    std::vector<std::string> out;
    for (const QString& f : QFontDatabase::families())
        out.push_back(f.toStdString());
    return out;
}

bool TextSystem::is_monospace(const std::string& family) const
{
    return QFontDatabase::isFixedPitch(QString::fromStdString(family));
}

float TextSystem::advance(const Font& font, float px, char32_t c)
{
    QRawFont raw = QRawFont::fromFont(to_qfont(font, int(reference_size)));
    char32_t s[2] = { c, 0 };
    QString str = QString::fromUcs4(s, 1);
    auto glyphs = raw.glyphIndexesForString(str);
    if (glyphs.isEmpty())
        return 0;
    auto adv = raw.advancesForGlyphIndexes(glyphs, QRawFont::UseDesignMetrics);
    return adv.isEmpty() ? 0 : float(adv.front().x()) * px / reference_size;
}

float TextSystem::line_extent(const Font& font, float px)
{
    QFontMetricsF fm(to_qfont(font, int(reference_size)));
    return float(fm.ascent() + fm.descent()) * px / reference_size;
}

// The part of a single line that can ever be seen: no screen shows more than 4096 bytes of one
// line, and shaping costs grow with the square of the length (Qt's cursor positions), so a
// 100,000-character title would hold the UI thread for a minute. Cut at a character start.
static std::string_view visible_part(std::string_view text)
{
    constexpr std::size_t limit = 4096;
    if (text.size() <= limit)
        return text;
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut);
}

ShapedLine TextSystem::shape_line(std::string_view text, float px, std::span<const TextRun> runs)
{
    text = visible_part(text);
    auto& entry = impl_->entry(line_key(text, px, runs, -1));
    if (entry.line)
        return ShapedLine(entry.line);
    Prepared p = prepare(text, Lines::One);
    QTextLayout layout(p.qs);
    impl_->apply_runs(layout, p, runs);
    QTextOption opt;
    opt.setWrapMode(QTextOption::NoWrap);
    opt.setUseDesignMetrics(true);
    layout.setTextOption(opt);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    entry.line = impl_->build_row(layout, line, p, text, px, runs);
    return ShapedLine(entry.line);
}

WrappedLine TextSystem::shape_text(
    std::string_view text, float px, std::span<const TextRun> runs, float wrap_width)
{
    // A wrap width is never negative: the sign tells wrapped entries from single lines.
    auto& entry = impl_->entry(line_key(text, px, runs, std::max(0.f, wrap_width)));
    if (entry.wrapped)
        return *entry.wrapped;
    Prepared p = prepare(text, Lines::Paragraph);
    QTextLayout layout(p.qs);
    impl_->apply_runs(layout, p, runs);
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    opt.setUseDesignMetrics(true);
    layout.setTextOption(opt);
    const float ratio = px / reference_size;
    std::vector<QTextLine> qlines;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(std::max(1.f, wrap_width / ratio));
        qlines.push_back(line);
    }
    layout.endLayout();
    std::vector<WrappedRow> rows;
    for (auto& l : qlines)
        rows.push_back({ p.u16_to_u8[std::size_t(l.textStart())],
            ShapedLine(impl_->build_row(layout, l, p, text, px, runs)) });
    if (rows.empty())
        rows.push_back({ 0, shape_line("", px, runs) });
    entry.wrapped = std::make_shared<const WrappedLine>(std::move(rows), text.size());
    return *entry.wrapped;
}

void TextSystem::end_frame()
{
    ++impl_->frame;
    constexpr std::size_t limit = 8192;
    if (impl_->lines.size() > limit) {
        std::uint64_t keep_after = impl_->frame - 2;
        std::erase_if(impl_->lines, [&](auto& kv) { return kv.second.last_used < keep_after; });
    }
    if (impl_->clusters.size() > 4 * limit)
        impl_->clusters.clear();
}

std::size_t TextSystem::cached_lines() const
{
    return impl_->lines.size();
}

namespace {

    // Printable ASCII alone: every byte is a grapheme of one cell, drawn by the run's own face.
    bool plain_ascii(std::string_view text)
    {
        for (char c : text)
            if (c < 0x20 || c >= 0x7f)
                return false;
        return true;
    }

} // namespace

// A terminal row's glyphs, gathered cell by cell into one batch per (sized font, colour), each
// batch one draw call.
struct TextSystem::Impl::GridShaper {
    struct Batch {
        QRawFont reference;
        QRawFont font;
        Hsla color;
        float px = 0;
        QList<quint32> glyphs;
        QList<QPointF> positions;
    };

    Impl& impl;
    std::span<const TextRun> runs;
    float px, ratio, cell_width;
    GridLine& g;
    std::vector<Batch> batches;
    Batch* last_batch = nullptr;
    // Runs are walked in step with the text; the font of the current run is looked up once.
    std::size_t run_index = 0, run_start = 0;
    const TextRun* run = nullptr;
    GridFont* run_font = nullptr;

    void advance_run(std::size_t byte)
    {
        bool moved = false;
        while (run_index + 1 < runs.size() && byte >= run_start + runs[run_index].len) {
            run_start += runs[run_index].len;
            ++run_index;
            moved = true;
        }
        if (moved) {
            run = &runs[run_index];
            if (!(run->font == run_font->font))
                run_font = &impl.grid_font(run->font);
        }
    }

    Batch& batch_for(const QRawFont& reference, const Hsla& color, float size)
    {
        if (last_batch && last_batch->color == color && last_batch->px == size
            && last_batch->reference == reference)
            return *last_batch;
        for (auto& b : batches)
            if (b.color == color && b.px == size && b.reference == reference)
                return *(last_batch = &b);
        batches.push_back(Batch { reference, impl.sized(reference, size), color, size, {}, {} });
        last_batch = &batches.back();
        return batches.back();
    }

    // The cluster's glyphs at the cell's column. A glyph wider than its cells (a fallback
    // face's, an emoji's) is drawn smaller, so that it stays inside them and does not cover its
    // neighbour.
    void place(const std::vector<ClusterGlyph>& glyphs, std::uint16_t column, std::uint8_t cells,
        const Hsla& color)
    {
        float extent = 0;
        for (auto& cg : glyphs)
            extent = std::max(extent, cg.extent);
        const float room = float(cells) * cell_width;
        const float fit
            = extent * ratio > room * 1.02f && extent > 0 ? room / (extent * ratio) : 1.f;
        for (auto& cg : glyphs) {
            Batch& batch = batch_for(cg.font, color, px * fit);
            for (std::size_t i = 0; i < cg.glyphs.size(); ++i) {
                batch.glyphs.push_back(cg.glyphs[i]);
                batch.positions.push_back(
                    QPointF(float(column) * cell_width + cg.positions[i].x() * ratio * fit,
                        cg.positions[i].y() * ratio * fit));
            }
        }
    }

    // The cell's decorations and its place in the row.
    void finish_cell(std::size_t byte, std::uint16_t column, std::uint8_t cells)
    {
        if (run && (run->background || run->underline || run->strikethrough))
            g.decorations.push_back(
                { float(column) * cell_width, float(column + cells) * cell_width, run->background,
                    run->underline, run->strikethrough });
        g.cells.push_back({ byte, column, cells });
    }

    // A row of printable ASCII: byte i is column i, its glyph the face's own.
    void shape_ascii(std::string_view text)
    {
        g.cells.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            advance_run(i);
            const auto column = std::uint16_t(i);
            if (text[i] != ' ')
                place(
                    impl.ascii_cluster(*run_font, text[i]), column, 1, run ? run->color : black());
            finish_cell(i, column, 1);
        }
        g.columns = std::uint16_t(text.size());
    }

    void shape_any(std::string_view text);
    void end();
};

void TextSystem::Impl::GridShaper::shape_any(std::string_view text)
{
    Prepared p = prepare(text, Lines::Grid);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, p.qs);
    const int size16 = int(p.qs.size());
    int start16 = 0;
    std::uint16_t column = 0;
    while (start16 < size16) {
        const char16_t first16 = p.qs.at(start16).unicode();
        // A printable ASCII character followed by another ASCII character (or the end) is a
        // grapheme of its own; everything else goes through the boundary finder.
        const bool ascii = first16 >= 0x20 && first16 < 0x7f
            && (start16 + 1 == size16 || p.qs.at(start16 + 1).unicode() < 0x80);
        int end16 = start16 + 1;
        if (!ascii) {
            finder.setPosition(start16);
            end16 = int(finder.toNextBoundary());
            if (end16 <= start16)
                end16 = size16;
        }
        std::size_t byte = p.u16_to_u8[std::size_t(start16)];
        advance_run(byte);
        std::uint8_t cells = 1;
        const std::vector<ClusterGlyph>* glyphs = nullptr;
        const Hsla color = run ? run->color : black();
        if (ascii) {
            if (first16 != u' ')
                glyphs = &impl.ascii_cluster(*run_font, char(first16));
        } else {
            QString cluster = p.qs.mid(start16, end16 - start16);
            const bool pair = cluster.at(0).isHighSurrogate() && cluster.size() > 1;
            char32_t first = pair ? QChar::surrogateToUcs4(cluster.at(0), cluster.at(1))
                                  : cluster.at(0).unicode();
            int w = utf8proc_charwidth(utf8proc_int32_t(first));
            cells = std::uint8_t(w >= 2 ? 2 : 1);
            if (is_cell_shape(first) && cluster.size() == (pair ? 2 : 1)) {
                g.shapes.push_back({ column, cells, first, color });
            } else {
                glyphs = &impl.cluster(cluster, run_font->font);
                // A character one cell wide is drawn as text, not as a colour emoji twice as
                // wide, unless the text asks for the emoji (VS16).
                if (cells == 1 && Impl::emoji_face(*glyphs) && !cluster.contains(QChar(0xFE0F)))
                    if (auto face = impl.text_face(first, run_font->font))
                        glyphs = &impl.cluster(cluster, *face);
            }
        }
        if (glyphs)
            place(*glyphs, column, cells, color);
        finish_cell(byte, column, cells);
        column = std::uint16_t(column + cells);
        start16 = end16;
    }
    g.columns = column;
}

void TextSystem::Impl::GridShaper::end()
{
    for (auto& b : batches) {
        QGlyphRun gr;
        gr.setRawFont(b.font);
        gr.setGlyphIndexes(b.glyphs);
        gr.setPositions(b.positions);
        g.runs.push_back({ gr, b.color });
    }
}

GridLine TextSystem::shape_grid_line(
    std::string_view text, float px, std::span<const TextRun> runs, float cell_width)
{
    GridLine g;
    g.cell_width = cell_width;
    const float ratio = px / reference_size;
    const Font base = runs.empty() ? Font {} : runs.front().font;
    {
        auto& bf = impl_->grid_font(base);
        g.ascent = bf.ascent * ratio;
        g.descent = bf.descent * ratio;
        g.underline_position = bf.underline_position * ratio;
    }
    Impl::GridShaper shaper { *impl_, runs, px, ratio, cell_width, g, {}, nullptr, 0, 0,
        runs.empty() ? nullptr : &runs.front(), nullptr };
    shaper.run_font = &impl_->grid_font(shaper.run ? shaper.run->font : base);
    // Most rows (a prompt, a command's output) are plain ASCII: they need neither the UTF-16
    // copy of the text nor the grapheme boundaries, and give the same cells and glyphs.
    if (plain_ascii(text))
        shaper.shape_ascii(text);
    else
        shaper.shape_any(text);
    shaper.end();
    return g;
}

void GridLine::paint(QPainter& p, Point origin, float line_height, float opacity) const
{
    if (shapes.empty()) {
        paint_glyphs(p, origin, line_height, ascent, descent, underline_position, runs, decorations,
            opacity);
        return;
    }
    float baseline = baseline_in(origin, line_height, ascent, descent);
    paint_decoration_backgrounds(p, origin, line_height, decorations, opacity);
    paint_shapes(p, origin, line_height, opacity);
    for (auto& g : runs) {
        p.setPen(to_qcolor(g.color.opacity(opacity)));
        p.drawGlyphRun(QPointF(origin.x, baseline), g.run);
    }
    paint_decoration_lines(p, origin.x, baseline, ascent, underline_position, decorations, opacity);
}

void GridLine::paint_shapes(QPainter& p, Point origin, float line_height, float opacity) const
{
    const float scale = float(p.deviceTransform().m11());
    for (const auto& s : shapes)
        paint_cell_shape(p, s.c,
            Bounds { { origin.x + float(s.column) * cell_width, origin.y },
                { float(s.cells) * cell_width, line_height } },
            s.color.opacity(opacity), scale);
}

} // namespace ui
