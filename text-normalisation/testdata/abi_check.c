/* Calls the text-normalisation library as a C program would: built by a C compiler from the
 * public header alone, so a C++ type or a missing extern "C" in it fails here. */
#include "text-normalisation/textproc.h"

#include <stdio.h>
#include <string.h>

static int failures = 0;

#define CHECK(condition)                                                     \
    do {                                                                     \
        if (!(condition)) {                                                  \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                      \
        }                                                                    \
    } while (0)

/* True when `text` is set and equals `expected`; releases it either way. */
static int take_equals(char* text, const char* expected) {
    int equal = text != NULL && strcmp(text, expected) == 0;
    if (text != NULL && !equal) fprintf(stderr, "got \"%s\", expected \"%s\"\n", text, expected);
    textproc_free_string(text);
    return equal;
}

int main(void) {
    /* The signatures as a C caller sees them. */
    char* (*one_text)(const char*) = textproc_normalize;
    char* (*with_options)(const char*, int32_t, uint32_t, int32_t) = textproc_normalize_sentence_with_options;
    char* (*grammar)(const char*, const char*) = textproc_tn_fst;
    void (*add)(const char*, const char*) = textproc_add_rule;
    bool (*remove_one)(const char*) = textproc_remove_rule;
    size_t (*count)(void) = textproc_rule_count;
    void (*release)(char*) = textproc_free_string;
    const char* (*version)(void) = textproc_version;

    CHECK(strcmp(version(), "0.3.0") == 0);
    release(NULL);

    char* (*const string_functions[])(const char*) = {
        one_text, textproc_normalize_sentence, textproc_tn_normalize, textproc_tn_normalize_sentence,
    };
    for (size_t i = 0; i < sizeof string_functions / sizeof string_functions[0]; ++i) {
        CHECK(string_functions[i](NULL) == NULL);
        CHECK(string_functions[i]("\xFF") == NULL);
    }
    CHECK(with_options(NULL, 0, 0, 0) == NULL);
    CHECK(with_options("\xFF", 0, 0, 0) == NULL);
    CHECK(grammar(NULL, "en") == NULL);
    CHECK(grammar("23", NULL) == NULL);
    CHECK(grammar("\xFF", "en") == NULL);
    CHECK(grammar("23", "EN") == NULL);
    CHECK(grammar("23", "en-US") == NULL);
    CHECK(grammar("23", "") == NULL);
    /* No language's grammars ship: the caller keeps its text and uses its own rules. */
    CHECK(grammar("23", "en") == NULL);

    CHECK(take_equals(one_text("twenty three"), "23"));
    CHECK(take_equals(textproc_tn_normalize("$5"), "five dollars"));
    CHECK(take_equals(textproc_normalize_sentence(""), ""));
    /* A span of 0 is the default 16, so both words form one number. */
    CHECK(take_equals(with_options("twenty one", 0, 0, 0), "21"));
    CHECK(take_equals(with_options("twenty one", 0, 1, 0), "20 1"));

    textproc_clear_rules();
    CHECK(count() == 0);
    add("open ai", "OpenAI");
    add("g p t", NULL);
    CHECK(count() == 1);
    CHECK(take_equals(one_text("open ai"), "OpenAI"));
    CHECK(remove_one("open ai") == true);
    CHECK(remove_one("open ai") == false);
    CHECK(remove_one(NULL) == false);
    CHECK(count() == 0);

    if (failures != 0) {
        fprintf(stderr, "%d check(s) failed\n", failures);
        return 1;
    }
    puts("C interface: all checks passed");
    return 0;
}
