#pragma once

#include <string>
#include <vector>

#include "platform/desktop/system_settings.h"

namespace platform {

// Records every address it is asked to open and answers with `result`.
class FakeSystemSettings final : public SystemSettings {
public:
    bool open(const std::string& url) override {
        opened.push_back(url);
        return result;
    }

    std::vector<std::string> opened;
    bool result = true;
};

}  // namespace platform
