/*
 * Builds the contents of a small fake model bundle and either writes them to a local repository
 * folder or adds them to a loopback hub. Both routes share the same text builders, so for the same
 * bundle name and flexible flag the copies differ in the origin tag alone.
 */
#include "engine/tts-kokoro/testing/kokoro_stage_bundles.h"

#include "tests/support/temp_dir.h"

namespace coravox::kokorotest {

std::string programText(bool flexible) {
    std::string text = "program(1.3)\n[buildInfo = dict<string, string>({{\"coremltools-version\", \"8.0\"}})]\n{\n";
    // The marker is a separate line between the header and the function, so the two program texts
    // are otherwise identical.
    if (flexible) text += "    [FlexibleShapeInformation = tuple<tuple<string, dict<string, tensor<int32, [?]>>>>]\n";
    text += "    func main<ios17>(tensor<int32, [1, 512]> input_ids) {\n    } -> (out);\n}\n";
    return text;
}

std::string bundleTag(std::string_view bundle, std::string_view origin) {
    return std::string(origin) + " " + std::string(bundle);
}

void writeStageBundle(const std::filesystem::path& repoDirectory, std::string_view bundle, bool flexible,
                      std::string_view origin) {
    const std::filesystem::path folder = repoDirectory / bundle;
    testsupport::writeFile(folder / "model.mil", programText(flexible));
    testsupport::writeFile(folder / "coremldata.bin", bundleTag(bundle, origin));
    // The weights carry no origin, so they cannot show whether a bundle was cached or fetched;
    // coremldata.bin does that.
    testsupport::writeFile(folder / "weights" / "weight.bin", weightsOf(bundle));
}

std::string weightsOf(std::string_view bundle) { return "weights of " + std::string(bundle); }

void publishStageBundle(testsupport::LoopbackModelHub& hub, std::string_view subPath, std::string_view bundle,
                        bool flexible) {
    // Hub paths are plain strings with forward slashes, independent of the platform's path
    // separator.
    const std::string prefix = std::string(subPath) + "/" + std::string(bundle) + "/";
    hub.addFile(kKokoroRepo, "main", testsupport::HubFile::of(prefix + "model.mil", programText(flexible)));
    hub.addFile(kKokoroRepo, "main", testsupport::HubFile::of(prefix + "coremldata.bin", bundleTag(bundle, "hub")));
    hub.addFile(kKokoroRepo, "main", testsupport::HubFile::of(prefix + "weights/weight.bin", weightsOf(bundle)));
}

}  // namespace coravox::kokorotest
