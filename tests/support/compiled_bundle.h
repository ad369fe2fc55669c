#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

// The files of a whole compiled bundle named `name`, as paths inside the bundle and contents:
// "coremldata.bin" holding `data`, the program text "model.mil" and "weights/weight.bin", whose
// bytes name the bundle (nothing loads them). The hub's and the disk's stand-ins both use it.
inline std::vector<std::pair<std::string, std::string>> compiledBundleFiles(std::string_view name, std::string data) {
    return {
        {"coremldata.bin", std::move(data)},
        {"model.mil", "program of " + std::string(name)},
        {"weights/weight.bin", "weights of " + std::string(name)},
    };
}

}  // namespace testsupport
