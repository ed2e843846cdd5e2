/*
 * Answers from a single table whether a pixel format is known and what it is called.
 */
#include "platform/imaging/pixel_format.h"

namespace imaging {

namespace {

struct Named {
  PixelFormat format;
  const char* name;
};

// A format added to the header needs a row here as well, or IsKnownPixelFormat denies it and
// PixelFormatName calls it "unknown".
constexpr Named kFormats[] = {
    {PixelFormat1bppIndexed, "PixelFormat1bppIndexed"},   {PixelFormat4bppIndexed, "PixelFormat4bppIndexed"},
    {PixelFormat8bppIndexed, "PixelFormat8bppIndexed"},   {PixelFormat16bppGrayScale, "PixelFormat16bppGrayScale"},
    {PixelFormat16bppRGB555, "PixelFormat16bppRGB555"},   {PixelFormat16bppRGB565, "PixelFormat16bppRGB565"},
    {PixelFormat16bppARGB1555, "PixelFormat16bppARGB1555"}, {PixelFormat24bppRGB, "PixelFormat24bppRGB"},
    {PixelFormat32bppRGB, "PixelFormat32bppRGB"},         {PixelFormat32bppARGB, "PixelFormat32bppARGB"},
    {PixelFormat32bppPARGB, "PixelFormat32bppPARGB"},     {PixelFormat48bppRGB, "PixelFormat48bppRGB"},
    {PixelFormat64bppARGB, "PixelFormat64bppARGB"},       {PixelFormat64bppPARGB, "PixelFormat64bppPARGB"},
};

}  // namespace

// The whole value has to match, so a lone flag such as PixelFormatAlpha is not a known format, and
// neither is PixelFormatUndefined.
bool IsKnownPixelFormat(PixelFormat format) {
  for (const Named& n : kFormats)
    if (n.format == format) return true;
  return false;
}

const char* PixelFormatName(PixelFormat format) {
  for (const Named& n : kFormats)
    if (n.format == format) return n.name;
  return "unknown";
}

}  // namespace imaging
