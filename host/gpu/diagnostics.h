// One line on stderr for each kind of input the model does not reproduce, the first time it
// is met in the process. Drawing goes on with the behaviour the line names.
#pragma once

namespace hostgpu {

enum class Unsupported : unsigned {
  kIndexedAttribute,
  kMissingPosition,
  kMissingVertexColor,
  kShortVertexData,
  kLinesAndPoints,
  kLighting,
  kTexturing,
  kBumpAlphaChannel,
  kUnknownColorChannel,
  kFlatShading,
  kOutOfRangeVertex,
  kDepthClipping,
  kBlending,
  kLogicOp,
  kDitherLowBitFormat,
  kPixelFormat,
  kZFreeze,
  kCopyFormat,
  kCopyHalfScale,
  kCopyIntensity,
  kCopyToXfb,
  kCopyFrameToField,
  kCopyDestinationUnresolved,
  kCopySourceOutsideEfb,
  kCount
};

// Writes the line for `what` to stderr unless it has been written before.
void ReportUnsupported(Unsupported what);

// True once `what` has been reported in this process.
bool WasReported(Unsupported what);

// The text of the line for `what`, without the prefix and line feed.
const char* UnsupportedText(Unsupported what);

}  // namespace hostgpu
