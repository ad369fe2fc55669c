/*
 * Feeds `parse` a table of addresses, URLs and slash words and compares the result with the
 * expected speech or with a refusal. Only `parse` is called, so the helpers are tested through the
 * form that leads to them, and a failing row may come from the choice of form or from the reading
 * of a piece. The rows are grouped by form, with refused neighbours beside accepted texts. They
 * are independent of each other, but they do rely on the word lists: "nvidiadgx" is cut in two
 * only while both halves are listed.
 */
#include "text-normalisation/tn/en/electronic.h"

#include <gtest/gtest.h>

#include <optional>

namespace textproc::tn::en::electronic {
namespace {

TEST(ElectronicTest, ParseReadsAddressesAloud) {
    // The words are optional so that a refusal differs from an empty reading. A new row needs just
    // the text and its outcome, and it belongs with the form that `parse` settles on, which need
    // not be the form it looks like: "image.jpg" is read as a bare domain.
    const struct {
        // Passed on as written, with outer spaces and letter case intact, because trimming and
        // lowering are part of what is tested. The row with the no-break space matters: if that
        // character were not seen as white space, the text would pass as a domain and be read as
        // "example x dot com". The accented row is refused earlier, since its first byte is
        // neither an ASCII letter nor a digit.
        const char* text;
        std::optional<std::string> spoken;
    } cases[] = {
        // Bare domains: a country ending in capitals, every other ending in lower case.
        {"example.com", "example dot com"},
        {"bbc.co.uk", "bbc dot co dot UK"},
        {"Example.COM", "example dot com"},
        {"company.xyz", "company dot xyz"},
        {"shop.de", "shop dot DE"},
        {"x9.com", "x nine dot com"},
        {"my-site.io", "my dash site dot io"},
        {"image.jpg", "image dot jpeg"},
        {"example.com/about", "example dot com slash about"},
        {"example.com/", "example dot com slash "},  // as specified: the empty path leaves a trailing space
        {"example.com/docs/api.json", "example dot com slash docs slash api dot JSON"},
        // No segmentation, brand capitals or country capitals outside a URL, except at the end.
        {"nvidiadgx.de", "nvidiadgx dot DE"},
        {"uk.example.com", "uk dot example dot com"},
        {"192.168.1.com", std::nullopt},
        {"example.c", std::nullopt},
        {"example.comms", std::nullopt},
        {"example..com", std::nullopt},
        {"example.c0m", std::nullopt},
        {"example.com.", std::nullopt},

        // www and schemes.
        {"www.example.com", "WWW dot example dot com"},
        {"WWW.Example.com", "WWW dot example dot com"},
        {"http://example.com", "HTTP colon slash slash example dot com"},
        {"https://www.example.com/index.html",
         "HTTPS colon slash slash WWW dot example dot com slash index dot HTML"},
        {"ftp://files.example.org", "FTP colon slash slash files dot example dot org"},
        {"File:///home", "file colon slash slash slash home"},
        {"HTTPS://bbc.co.uk/", "HTTPS colon slash slash bbc dot co dot UK slash"},
        {"https://example.com/photos/image.jpg", "HTTPS colon slash slash example dot com slash photos slash image dot jpeg"},
        {"https://example.com:8080/a_b~c", "HTTPS colon slash slash example dot com colon eight zero eight zero slash a underscore b tilde c"},
        {"https://example.com/search?q=r&d", "HTTPS colon slash slash example dot com slash search q r ampersand d"},
        {"https://example.com/a+b", "HTTPS colon slash slash example dot com slash a plus b"},
        {"https://example.com/ABOUT.PHP", "HTTPS colon slash slash example dot com slash about dot PHP"},
        {"https://example.com/index.html/", "HTTPS colon slash slash example dot com slash index dot html slash"},
        {"https://example.xyz", "HTTPS colon slash slash example dot xyz"},
        {"https://nvidia.com", "HTTPS colon slash slash NVIDIA dot com"},
        // Run-together words are cut into segment words inside a URL; product words in capitals.
        {"https://nvidiadgx.com", "HTTPS colon slash slash NVIDIA DGX dot com"},
        {"https://example.com/drivesim", "HTTPS colon slash slash example dot com slash drive sim"},
        {"https://developer.nvidia.com/cuda", "HTTPS colon slash slash developer dot NVIDIA dot com slash CUDA"},
        {"https://example.com/developerx", "HTTPS colon slash slash example dot com slash developerx"},
        {"https://example.com/rtxpro", "HTTPS colon slash slash example dot com slash RTX pro"},
        // Longest prefix first, no backtracking: "programs" leaves an "s" that nothing covers.
        {"https://example.com/earlyaccessprograms", "HTTPS colon slash slash example dot com slash earlyaccessprograms"},
        {"httpx://example.com", std::nullopt},
        {"mailto:someone", std::nullopt},

        // E-mail addresses: the ending is in capitals unless it is a generic one.
        {"john.doe@example.com", "john dot doe at example dot com"},
        {"support@nvidia.com", "support at NVIDIA dot com"},
        {"john@company.xyz", "john at company dot XYZ"},
        {"user_name2@mail.co.uk", "user underscore name two at mail dot co dot UK"},
        {"earlyaccessprogram@nvidia.com", "early access program at NVIDIA dot com"},
        {"developer@example.com", "developer at example dot com"},
        {"cudadeveloper@example.com", "CUDA developer at example dot com"},
        {"a@b", "a at B"},
        {"jane@host.com/inbox", "jane at host dot com slash inbox"},
        {"@example.com", std::nullopt},
        {"john@", std::nullopt},
        {"john@example@com", std::nullopt},
        // An e-mail-like text that is refused tries no other form.
        {"john@@example.com", std::nullopt},

        // IPv4: no range check.
        {"192.168.0.1", "one nine two dot one six eight dot zero dot one"},
        {"999.999.999.999", "nine nine nine dot nine nine nine dot nine nine nine dot nine nine nine"},
        {"1.2.3", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"1234.1.1.1", std::nullopt},
        {"1.2.3.4/24", std::nullopt},

        // Slash words.
        {"km/h", "km slash h"},
        {"AC/DC", "ac slash dc"},
        {"w/o/x", "w slash o slash x"},
        {"and/or", std::nullopt},
        {"AND/OR", std::nullopt},
        {"a/1", std::nullopt},
        {"a//b", std::nullopt},
        {"km/", std::nullopt},
        {"km/h.x", std::nullopt},

        // Edges and white space.
        {"  example.com  ", "example dot com"},
        {"example. com", std::nullopt},
        {"example\u00a0x.com", std::nullopt},
        {".example.com", std::nullopt},
        {"example", std::nullopt},
        {"\u00e9t\u00e9.fr", std::nullopt},
        {"", std::nullopt},
        {" ", std::nullopt},
    };
    // A mismatch does not end the loop, so one run shows how far a change to a shared word list or
    // rule reaches. The input is printed in quotes, which makes the empty and the blank row
    // distinguishable in the output.
    for (const auto& c : cases) EXPECT_EQ(parse(c.text), c.spoken) << '"' << c.text << '"';
}

}  // namespace
}  // namespace textproc::tn::en::electronic
