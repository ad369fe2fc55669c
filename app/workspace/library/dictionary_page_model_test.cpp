#include "app/workspace/library/dictionary_page_model.h"

#include <gtest/gtest.h>

namespace velmar::library {
namespace {

TEST(DictionaryPageModel, TheBadgeIsTheFirstCharacterAsTheUserSeesIt) {
    struct Case {
        const char* canonical;
        const char* badge;
    };
    const Case cases[] = {
        {"", ""},
        {"canva", "c"},
        {"Žluťoučký", "Ž"},
        // A letter with a combining mark, and a character outside the basic plane, stay whole.
        {"c\u030Cesky", "c\u030C"},
        {"\U0001F600 smajlík", "\U0001F600"},
        {" mezera", " "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DictionaryPageModel::badge(QString::fromUtf8(c.canonical)).toStdString(), c.badge) << c.canonical;
}

}  // namespace
}  // namespace velmar::library
