// The regenerator's own texts, shared by its window and recoda-cli. UTF-8; the
// window converts them to UTF-16 at the Win32 boundary. (Named apart from the
// patcher's messages.h: mendora-cli sees both engines' include folders.)
#pragma once

namespace recoda::msg {

// File errors (caption kCaptionError, stop icon).
inline constexpr const char* kErrorOpening = "Error opening file.";
inline constexpr const char* kErrorReading = "Error reading file.";
inline constexpr const char* kErrorWriting = "Error writing file.";
inline constexpr const char* kUnsupported = "This isn't a supported image format, I can't proceed.";
inline constexpr const char* kErrorCue = "Error in the cue sheet.";

// A scan's progress; printf formats, the mode and the percentage.
inline constexpr const char* kScanningFormat = "Scanning Mode %d RAW CD image file.";
inline constexpr const char* kScanCompletedFormat = "Scan completed: %llu%%";
inline constexpr const char* kStillStopping = "The previous scan is still stopping. Try again in a moment.";

// What a scan found in a sector (the sector list's Info column, recoda-cli's lines).
inline constexpr const char* kFoundMode1 = "Mode 1 sector found";
inline constexpr const char* kFoundForm1 = "Mode 2 form 1 sector found";
inline constexpr const char* kFoundForm2 = "Mode 2 form 2 sector found";

// How the rebuild of a sector ended.
inline constexpr const char* kRegenerated = "EDC/ECC succesfully regenerated";
inline constexpr const char* kEdcRegenerated = "EDC succesfully regenerated";
inline constexpr const char* kNotReadable = "Read error, sector not regenerated";
inline constexpr const char* kNotWritable = "Write error, sector not regenerated";
inline constexpr const char* kOutsideImage = "Sector outside the image, not regenerated";
inline constexpr const char* kNoCodes = "No codes in this track, sector not regenerated";

// Box captions.
inline constexpr const char* kCaptionError = "Error";
inline constexpr const char* kCaptionRecoda = "Recoda";

}  // namespace recoda::msg
