// The patcher's own texts, shared by its window and its command-line tool.
#pragma once

namespace msg {

// Engine errors (error box, caption "Error").
inline constexpr const char* kNoPatchData =
    "This patch contains no bytes of patch-data. This operation has been cancelled.";
inline constexpr const char* kOutOfRange =
    "This patch attemps to write in an area outside of this image. This operation has been cancelled.";
inline constexpr const char* kDamaged =
    "This patch is damaged: its records do not fill its patch data. This operation has been cancelled.";
inline constexpr const char* kWriteError = "Error writing to the image file.";
inline constexpr const char* kPatchReadError = "Error reading the veq file.";

// Loading a patch.
inline constexpr const char* kCantOpenVeq = "Can't open veq (";
// Stops at an open parenthesis, like kCantOpenVeq: whoever shows it has to append the rest and the
// closing one.
inline constexpr const char* kNotVeq = "This file is no valid veq file (";
// UnknownMethodText joins this, the path in parentheses and kCheckWebsite with carriage returns,
// so the pieces carry no line breaks of their own.
inline constexpr const char* kUnknownMethod = "This veq patch has a unknown encoding method";
inline constexpr const char* kCheckWebsite = "Check our website to get the recent version of mendora";

// Applying.
inline constexpr const char* kStillPatchingApply = "Still patching image, you can't apply again now!";
inline constexpr const char* kStillPatchingLoad = "Still patching image, you can't load a patch now!";
inline constexpr const char* kStillPatchingQuit = "Still patching image, you can't quit now!";
inline constexpr const char* kNoImageChosen = "musisz wybrać plik obrazu do załatania ";
// The run of spaces at the end is part of the text, as it is in kDone.
inline constexpr const char* kNoPatchChosen = "musisz wybrać plik VEQ łatki        ";
inline constexpr const char* kCantOpenImage = "Can't open the specified image file ...";
inline constexpr const char* kCantOpenPatch = "Can't open the specified veq file ...";
// Asked by CheckAndWrite for method 1 before any record is written. A false answer ends the apply
// as Declined; a true one goes on to the block check, which may ask again.
inline constexpr const char* kSizeQuestion = "The size of the image file is incorrect, continue ?";
// Asked for methods 1 and 2, and for an undo as well as an apply; method 0 runs without a
// question.
inline constexpr const char* kBlockQuestion = "Binblock/Patchvalidation failed. Continue ?";
// Session::Verify reports this case as PatchChanged, also when the file's stamp cannot be taken.
inline constexpr const char* kPatchChanged = "The veq file has changed since it was loaded. Load it again.";
inline constexpr const char* kDone = "Zapisywanie łatki skończone!!!                   ";
inline constexpr const char* kNoUndoData = "This veq patch carries no undo data.";

// An image given as a cue sheet (the window's boxes; the path and line follow).
inline constexpr const char* kCueUnreadable = "Nie można odczytać arkusza CUE obrazu ...";
inline constexpr const char* kCueFileUnopenable = "Nie można otworzyć pliku z arkusza CUE ...";
inline constexpr const char* kCueForeignFile = "Arkusz CUE wskazuje plik audio, którego nie da się załatać ...";
// Ends in a space so that the 1-based line number can follow directly; a line of 0 means no line
// is at fault.
inline constexpr const char* kCueLine = "linia ";

// Box captions and answers.
inline constexpr const char* kCaptionWarning = "Ostrzeżenie";
inline constexpr const char* kCaptionError = "Error";
inline constexpr const char* kCaptionInfo = "Informacje";
inline constexpr const char* kCaptionConfirm = "Potwierdź";
inline constexpr const char* kYes = "Tak";
inline constexpr const char* kNo = "Nie";

}  // namespace msg
