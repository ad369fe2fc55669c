#pragma once

// A recognised dictation as the polish engines get it in the app: the recogniser's text as one
// segment through the post-recognition stages with the shipped language pack.

#include <string>
#include <string_view>
#include <vector>

#include "core/text/testing/after_recognition.h"

namespace velmar::speechtest {

using texttest::shippedPack;

inline std::string afterRecognition(std::string_view recognised, std::string_view styleID = "clean") {
    return texttest::afterRecognition({TranscriptSegment{std::string(recognised), 0, 0}}, shippedPack(), styleID);
}

}  // namespace velmar::speechtest
