/*
 * Checks the variable name, secret and scheme for four providers, then the error text for a
 * variable that is unset or empty. The cases change the real process environment through
 * ScopedVariable, which puts the earlier state back at the end of each loop pass, so no case sees
 * the value of the one before.
 */
#include "speech/credentials/environment_credential_source.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/wire/tavrin_error.h"

namespace velmar {
namespace {

// Sets a variable for one test and restores the environment afterwards.
class ScopedVariable {
public:
    // A null value means the variable is to be absent. The old value is copied before setenv or
    // unsetenv runs, since either may invalidate the pointer getenv returned.
    ScopedVariable(std::string name, const char* value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) old_ = old;
        if (value) {
            setenv(name_.c_str(), value, 1);
        } else {
            unsetenv(name_.c_str());
        }
    }
    // An empty old_ means the variable did not exist, so it is removed again; setting it to ""
    // would leave a different environment.
    ~ScopedVariable() {
        if (old_) {
            setenv(name_.c_str(), old_->c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }

private:
    std::string name_;
    std::optional<std::string> old_;
};

TEST(EnvironmentCredentialSource, ReadsTheProvidersVariableWithItsScheme) {
    struct Case {
        STTProviderID provider;
        const char* variable;
        const char* scheme;
    };
    const Case cases[] = {
        {STTProviderID::soniox, "SONIOX_API_KEY", "Bearer"},
        {STTProviderID::deepgram, "DEEPGRAM_API_KEY", "Token"},
        {STTProviderID::openai, "OPENAI_API_KEY", "Bearer"},
        {STTProviderID::parakeetRedux, "PARAKEETREDUX_API_KEY", "Bearer"},
    };
    for (const Case& c : cases) {
        const EnvironmentCredentialSource source(c.provider);
        EXPECT_EQ(source.variableName(), c.variable);
        // The outer spaces prove that the secret is passed on untrimmed.
        ScopedVariable variable(c.variable, " value as set ");
        const STTCredential credential = source.credential({});
        EXPECT_EQ(credential.secret, " value as set ");
        EXPECT_EQ(credential.scheme, c.scheme) << c.variable;
    }
}

TEST(EnvironmentCredentialSource, NamesTheVariableWhenItIsAbsentOrEmpty) {
    // The cast gives both elements the type const char*, without which the braced list has no
    // common type to deduce.
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        ScopedVariable variable("DEEPGRAM_API_KEY", value);
        try {
            EnvironmentCredentialSource(STTProviderID::deepgram).credential({});
            ADD_FAILURE() << "no error";
        } catch (const TavrinError& error) {
            EXPECT_EQ(error.text(), "Chybí DEEPGRAM_API_KEY.");
        }
    }
}

}  // namespace
}  // namespace velmar
