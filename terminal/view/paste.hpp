#pragma once

// Clipboard content as terminal input: the paste framing, pasted images saved as files, and
// paths quoted for a shell.

#include "tarvo-base/result.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace terminal::view {

/// The bytes one paste sends: line breaks normalised to LF; in bracketed-paste mode control
/// characters other than tab and LF removed and the text framed by ESC [ 200 ~ / ESC [ 201 ~.
std::string paste_bytes(std::string_view text, bool bracketed_paste);

enum class PastedImageFormat { Png, Jpeg, Webp, Gif, Svg, Bmp, Tiff, Ico, Pnm };

struct PastedImage {
    PastedImageFormat format = PastedImageFormat::Png;
    std::string bytes;
};

std::string_view pasted_image_extension(PastedImageFormat format);

/// The format of a picture offered under a MIME type ("image/png"); none for other types.
std::optional<PastedImageFormat> pasted_image_format(std::string_view mime);

/// The system temporary directory joined with "mirelock-pasted-images".
std::filesystem::path pasted_images_folder();

/// Writes the image as a new file "image-<ms>.<ext>" in the pasted-images folder. Errors are
/// the I/O error text of the step that failed.
tarvo_base::Result<std::filesystem::path, std::string> save_pasted_image(const PastedImage& image);
/// The same into a given folder (the folder is created like the default one).
tarvo_base::Result<std::filesystem::path, std::string> save_pasted_image_in(
    const std::filesystem::path& folder, const PastedImage& image);

/// The path as a shell word: unchanged when made only of safe characters, else single-quoted.
std::string shell_quoted_path(std::string_view path_bytes);

} // namespace terminal::view
