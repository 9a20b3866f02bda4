// One line on stderr for each kind of input the model does not reproduce, the first time it
// is met in the process. Drawing goes on with the behaviour the line names.
//
// Most kinds change what is drawn or copied, and are always reported. A few are close
// approximations that the program's set-up meets in every run (dithering in the 6- and 5-bit
// formats); they are noted, but printed only when the notes are set to kAll.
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
  kClipModeBits,
  kColorChannelCountMismatch,
  kVertexColorCountMismatch,
  kMultisampling,
  kCopyGamma,
  kCopyUnknownBits,
  kCount
};

enum class NoteLevel : unsigned {
  kResultChanging,  // the default: only what changes what is drawn or copied
  kAll,             // the approximations too
};

// Which kinds are printed from now on (kinds met before are not printed again).
void SetNoteLevel(NoteLevel level);
NoteLevel CurrentNoteLevel();

// True for the kinds that are printed only with NoteLevel::kAll.
bool IsApproximation(Unsupported what);

// Notes `what` and writes its line to stderr, unless it has been noted before or the note
// level leaves it out.
void ReportUnsupported(Unsupported what);

// True once `what` has been noted in this process, printed or not.
bool WasReported(Unsupported what);

// The text of the line for `what`, without the prefix and line feed.
const char* UnsupportedText(Unsupported what);

// Forgets every kind noted so far, so that a test can watch a first report again.
void ForgetReportsForTesting();

}  // namespace hostgpu
