#pragma once

#include <cstdint>
#include <optional>
#include <span>

// Which of the accepted image formats a buffer holds, judged by its leading bytes alone: a
// declared media type or file name is never trusted, so a renamed GIF stays a GIF.
namespace kelpo::hub::photos {

enum class ImageFormat { jpeg, png, webp };

// The format whose signature the data starts with, or none (also for empty or short data).
std::optional<ImageFormat> sniff_format(std::span<const std::uint8_t> data);

}  // namespace kelpo::hub::photos
