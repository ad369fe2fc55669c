#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/support/testing/real_applications.h"
#include "platform/desktop/accessibility.h"

namespace velmar::testing {

// A document editor of the distribution with a fresh profile, showing a new empty document with
// the caret in it. The field is remembered once it is focused, so that it can be read back
// whatever holds the focus later.
class EditorApplication : public RealApplication {
public:
    bool start(platform::AccessibilityApi& accessibility, std::string& problem) override;
    std::int32_t pid() const override { return pid_; }
    std::optional<std::string> fieldText(platform::AccessibilityApi& accessibility) override;
    void stop() override;

    // The focused field as it was once the program was ready.
    const platform::AXElement& field() const { return field_; }

protected:
    struct Launch {
        std::string program;
        std::vector<std::string> arguments;
        std::map<std::string, std::string> environment;
    };
    // What to run, with `home` the program's own home folder (prepared here, e.g. with a profile).
    virtual Launch launch(const std::filesystem::path& home) = 0;
    // The text the field holds; the element's own value unless the editor splits it.
    virtual std::optional<std::string> textOf(platform::AccessibilityApi& accessibility);
    // How long a cold start may take on a loaded machine.
    virtual std::chrono::milliseconds startLimit() const { return std::chrono::seconds(20); }

    platform::AXElement field_;

private:
    ProgramProcess process_;
    std::int32_t pid_ = 0;
};

// LibreOffice Writer through its GTK 3 plug-in. The field is the paragraph that holds the caret;
// its text is that of the whole document, one line per paragraph.
class WriterApplication final : public EditorApplication {
public:
    std::string name() const override { return "LibreOffice Writer"; }

protected:
    Launch launch(const std::filesystem::path& home) override;
    std::optional<std::string> textOf(platform::AccessibilityApi& accessibility) override;
};

// Mousepad, a GTK 3 text editor.
class MousepadApplication final : public EditorApplication {
public:
    std::string name() const override { return "Mousepad"; }

protected:
    Launch launch(const std::filesystem::path& home) override;
};

// FocusWriter, a Qt 6 text editor.
class FocusWriterApplication final : public EditorApplication {
public:
    std::string name() const override { return "FocusWriter"; }

protected:
    Launch launch(const std::filesystem::path& home) override;
};

}  // namespace velmar::testing
