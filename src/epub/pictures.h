#pragma once
// What a picture is, told from its bytes rather than its name: a cover
// named .png may be a JPEG, and a text file named .jpg is no picture at all;
// a package that says otherwise is one that readers refuse.

#include <optional>
#include <string>
#include <string_view>

namespace qx::epub {

struct PictureKind {
    std::string mediaType;  // image/jpeg, image/png, image/gif, image/webp, image/svg+xml
    std::string extension;  // ".jpg", ".png", ".gif", ".webp", ".svg"
    int width = 0;          // in pixels (an SVG: its viewBox or width and height); 0 when unknown
    int height = 0;
};

// The kind of the picture in `bytes`: JPEG, PNG, GIF, WebP or SVG, nothing
// for anything else.
std::optional<PictureKind> SniffPicture(std::string_view bytes);

// A WebP picture as a PNG (EPUB 3.2 readers need not show WebP); nothing
// when it cannot be decoded.
std::optional<std::string> WebpToPng(std::string_view webp);

}  // namespace qx::epub
