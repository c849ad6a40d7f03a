#pragma once
// JPEG writer through libjpeg, kept to the files the show's decoder reads: baseline JFIF 1.01 with
// 8-bit quantisation tables, no restart markers, no thumbnail and no other APPn segment; colour
// files have their luma sampled 2x1 or 2x2 and both chroma components 1x1, grey files one component.
#include <cstdint>
#include <span>
#include <vector>

enum class jpeg_sampling { h2v1, h2v2 };

// rgb: width x height x (red, green, blue), rows top first.
std::vector<std::uint8_t> jpeg_encode_rgb(int width, int height, std::span<const std::uint8_t> rgb,
                                          jpeg_sampling sampling, int quality);
// grey: width x height levels, rows top first.
std::vector<std::uint8_t> jpeg_encode_grey(int width, int height, std::span<const std::uint8_t> grey, int quality);
