#pragma once
// The key names of the run report's JSON (korax --report FILE.json): korax writes them and
// korax-catalogue reads them back, both from here.

namespace korax::host::report_keys {

inline constexpr const char* kMode = "mode";
inline constexpr const char* kTests = "tests";
inline constexpr const char* kQuestions = "questions";
inline constexpr const char* kErrorBoxes = "error_boxes";
inline constexpr const char* kEndScreen = "end_screen";
inline constexpr const char* kVerdict = "verdict";
inline constexpr const char* kEnded = "ended";
inline constexpr const char* kVirtualSeconds = "virtual_seconds";
inline constexpr const char* kWallSeconds = "wall_seconds";

// Within a test, a question and an error box.
inline constexpr const char* kTest = "test";
inline constexpr const char* kResult = "result";
inline constexpr const char* kQuestion = "question";
inline constexpr const char* kText = "text";
inline constexpr const char* kAnswer = "answer";
inline constexpr const char* kBy = "by";
inline constexpr const char* kReason = "reason";
inline constexpr const char* kNumber = "number";
inline constexpr const char* kCode = "code";
inline constexpr const char* kMessage = "message";

}  // namespace korax::host::report_keys
