#ifndef TEXTPROC_TEXTPROC_H
#define TEXTPROC_TEXTPROC_H

/* The C interface of TextProcessing: the only way into the library from the rest of the engine.
 *
 * Text in is NUL-terminated UTF-8; a NULL pointer or bytes that are not valid UTF-8 give NULL
 * (false, or no effect, for the rule functions). Every returned string is newly allocated, owned
 * by the caller and released with textproc_free_string only; textproc_version's result is static.
 * A NULL result leaves nothing to release. Every function may be called from any thread. */

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Flags: zero is off, anything else is on. */
typedef int32_t textproc_flag;

/* Spoken → written of the whole input as one span. */
char* textproc_normalize(const char* input);

/* Spoken → written of a sentence, spans of up to 16 words, aviation numbers off and the
 * "second" guard on ("wait a second" stays words). */
char* textproc_normalize_sentence(const char* input);

/* As textproc_normalize_sentence with the given options; a max_span_tokens of 0 means 16. */
char* textproc_normalize_sentence_with_options(const char* input, textproc_flag use_aviation_numbers,
                                               uint32_t max_span_tokens, textproc_flag protect_second);

/* Written → spoken of the whole input as one span. */
char* textproc_tn_normalize(const char* input);

/* Written → spoken of a sentence, spans of up to 16 words. */
char* textproc_tn_normalize_sentence(const char* input);

/* Written → spoken through the grammars of `language`: exactly "en", "zh", "ja", "fr", "es",
 * "de" or "hi" (case matters). NULL for any other code and for a language without its grammars,
 * which is every language today: the library ships none, and callers use their own rules. */
char* textproc_tn_fst(const char* input, const char* language);

/* The process-wide custom spoken → written rules. */
void textproc_add_rule(const char* spoken, const char* written);
bool textproc_remove_rule(const char* spoken);
void textproc_clear_rules(void);
size_t textproc_rule_count(void);

/* Releases a string returned by this interface; NULL does nothing. */
void textproc_free_string(char* text);

/* "0.3.0"; static, never to be released. */
const char* textproc_version(void);

#ifdef __cplusplus
}
#endif

#endif /* TEXTPROC_TEXTPROC_H */
