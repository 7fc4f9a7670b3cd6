/*
 * Checks how CalDAV hrefs are resolved, encoded and picked out of multistatus XML. Most tests feed
 * hand-written answers to the free functions and to MultistatusReader, whose collect calls append
 * to a vector the caller owns and treat what is already in it as known. The last test builds
 * random tag fragments and demands that MultistatusReader and firstHrefInTag agree with plain RE2
 * patterns on each text. kOrigin serves as the server's origin throughout, including inside
 * PlainReader.
 */
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <algorithm>
#include <cctype>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "caldav/caldav_text.h"
#include "util/trim.h"

namespace moku {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Carries no trailing slash. The expected values below rely on that: "cal" becomes kOrigin +
// "/cal", with the slash supplied by the join.
const std::string kOrigin = "https://cal.example.com";

TEST(ResolveCaldavHref, JoinsByTheTableWithoutNormalising) {
  struct Case {
    std::optional<std::string> href;
    std::optional<std::string> resolved;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"http://other.test/p/", "http://other.test/p/"},
      {"https://other.test/p", "https://other.test/p"},
      {"/principals/u/", kOrigin + "/principals/u/"},
      {"//double", kOrigin + "//double"},
      {"cal", kOrigin + "/cal"},
      {"HTTPS://other.test/x", kOrigin + "/HTTPS://other.test/x"},
      {"/a/./b/../c%20d?q=1#f", kOrigin + "/a/./b/../c%20d?q=1#f"},
      {" /spaced", kOrigin + "/ /spaced"},
  };
  // The label tells a missing href from an empty one in the failure message; both resolve to
  // nothing.
  for (const auto& c : cases) EXPECT_EQ(resolveCaldavHref(c.href, kOrigin), c.resolved) << c.href.value_or("(none)");
}

TEST(FirstHrefInTag, FindsTheNearestHrefAfterTheProperty) {
  // The response's own href "/" stands before the property, so taking the first href of the
  // document would give the wrong answer. The wanted href is padded with line breaks and spaces,
  // which the expected value lacks.
  const std::string probe = R"(<?xml version="1.0"?>
<D:multistatus xmlns:D="DAV:">
  <D:response>
    <D:href>/</D:href>
    <D:propstat><D:prop>
      <D:current-user-principal>
        <D:href>
            /principals/alice/
        </D:href>
      </D:current-user-principal>
    </D:prop></D:propstat>
  </D:response>
</D:multistatus>)";
  EXPECT_EQ(firstHrefInTag("current-user-principal", probe), "/principals/alice/");
  // The probe holds hrefs, but without the asked property none of them may be returned.
  EXPECT_EQ(firstHrefInTag("calendar-home-set", probe), std::nullopt);
  EXPECT_EQ(firstHrefInTag("current-user-principal", std::nullopt), std::nullopt);

  // Capital letters, other prefixes and line breaks inside tags match alike.
  EXPECT_EQ(firstHrefInTag("calendar-home-set",
                           "<MS><C:CALENDAR-HOME-SET\n xmlns:C=\"urn:ietf:params:xml:ns:caldav\"><A:HREF\n>/home/</A:HREF></C:CALENDAR-HOME-SET></MS>"),
            "/home/");
  // An empty property element: the next href anywhere after it, here the next response's.
  EXPECT_EQ(firstHrefInTag("current-user-principal",
                           "<r><href>/a</href><prop><current-user-principal/></prop></r><r><href>/b</href></r>"),
            "/b");
  // A self-closing href is passed over for the next one with text.
  EXPECT_EQ(firstHrefInTag("calendar-home-set", "<calendar-home-set><href/><x:href> /h </x:href></calendar-home-set>"), "/h");
  // Entities stay as they are.
  EXPECT_EQ(firstHrefInTag("p", "<p><href>/a&amp;b</href></p>"), "/a&amp;b");
  // Only white space: an empty text, not none.
  EXPECT_EQ(firstHrefInTag("p", "<p><href> \n </href></p>"), "");
}

TEST(PercentEncode, QueryAndPathSets) {
  // The one character 日 is three UTF-8 bytes and becomes three escapes, %E6%97%A5. A percent sign
  // in the input is itself escaped, to %25.
  EXPECT_EQ(percentEncodeQuery("https://h/a b/日?x=1;y&z#f%"), "https://h/a%20b/%E6%97%A5?x=1;y&z%23f%25");
  EXPECT_EQ(percentEncodeQuery("-._~!$&'()*+,;=:@/?"), "-._~!$&'()*+,;=:@/?");
  EXPECT_EQ(percentEncodePath("a b?c;d@e.f"), "a%20b%3Fc%3Bd@e.f");
  // The same characters as in the query set above, less ";" and "?", which a path must escape
  // because they would otherwise end or split it.
  EXPECT_EQ(percentEncodePath("-._~!$&'()*+,=:@/"), "-._~!$&'()*+,=:@/");
  EXPECT_EQ(percentEncodePath("ü<>\"#%"), "%C3%BC%3C%3E%22%23%25");
}

TEST(CountOccurrences, CaseSensitiveWithoutOverlap) {
  EXPECT_EQ(countOccurrences("BEGIN:VEVENT x BEGIN:VEVENTBEGIN:VEVENT begin:vevent", "BEGIN:VEVENT"), 3u);
  // Counting resumes after the end of a match: "aa" is found in "aaaa" at 0 and 2, while the
  // overlapping one at 1 does not count.
  EXPECT_EQ(countOccurrences("aaaa", "aa"), 2u);
  EXPECT_EQ(countOccurrences("", "a"), 0u);
}

// Both arguments go into the markup unescaped, so a test can pad the href with white space or pass
// elements as the type.
std::string response(const std::string& href, const std::string& type) {
  return "<D:response><D:href>" + href + "</D:href><D:propstat><D:prop><D:resourcetype>" + type +
         "</D:resourcetype></D:prop></D:propstat></D:response>";
}
// Lacks the word "calendar", so a response of this type can qualify only through its href.
const std::string kCollection = "<D:collection/>";
const std::string kCalendar = "<D:collection/><C:calendar/>";

TEST(CollectCalendars, TakesCalendarsInDocumentOrderWithoutHomeInboxOutboxOrRepeats) {
  // Nine responses, three survivors. The home drops out with and without its slash, the inbox and
  // outbox by their type although their hrefs contain "calendars", the notes for lack of the word,
  // and the second work entry as a repeat. The outbox type is in capitals to show that case does
  // not matter.
  const std::string listing = "<D:multistatus>" + response("/calendars/alice/", kCalendar) +
                              response("/calendars/alice/inbox/", "<D:collection/><C:schedule-inbox/>") +
                              response("/calendars/alice/outbox/", "<D:collection/><C:SCHEDULE-OUTBOX/>") +
                              response("/calendars/alice/work/", kCalendar) + response("/other/notes/", kCollection) +
                              response("\n  /calendars/alice/home/  \n", kCalendar) +
                              response("/calendars/alice/work/", kCalendar) + response("/calendars/alice", kCalendar) +
                              response("https://elsewhere.test/c/", kCalendar) + "</D:multistatus>";
  std::vector<std::string> calendars;
  MultistatusReader().collectCalendars(listing, kOrigin + "/calendars/alice/", kOrigin, calendars);
  EXPECT_THAT(calendars, ElementsAre(kOrigin + "/calendars/alice/work/", kOrigin + "/calendars/alice/home/",
                                     "https://elsewhere.test/c/"));
}

TEST(CollectCalendars, AnHrefMentioningCalendarPassesWhateverItsTypeAndTheListedKeyIgnoresOneSlash) {
  std::vector<std::string> calendars;
  const MultistatusReader reader;
  // The home listed with a slash, itself without one: never a calendar of its own.
  reader.collectCalendars(response("/calendars/u", kCalendar) + response("/calendars/u/tasks", kCollection) +
                              response("/x/", "<D:collection/>") + "<D:response><D:propstat>calendar</D:propstat></D:response>",
                          kOrigin + "/calendars/u/", kOrigin, calendars);
  // "/calendars/u/tasks" is a mere collection and passes because its href contains "calendar". The
  // last response has the word but no href, so there is nothing to add.
  EXPECT_THAT(calendars, ElementsAre(kOrigin + "/calendars/u/tasks"));
  // A missing or empty answer must leave the vector as it is, neither adding to it nor clearing
  // it.
  reader.collectCalendars(std::nullopt, kOrigin, kOrigin, calendars);
  reader.collectCalendars("", kOrigin, kOrigin, calendars);
  // A calendar already known is not taken again.
  reader.collectCalendars(response("/calendars/u/tasks", kCalendar), kOrigin + "/", kOrigin, calendars);
  EXPECT_THAT(calendars, ElementsAre(kOrigin + "/calendars/u/tasks"));
}

TEST(CollectEventHrefs, KeepsTheServersTextLeavesOutTheCalendarAndStopsAt160) {
  const std::string calendar = kOrigin + "/cal/work/";
  // Two spellings of the calendar itself, one a path without the slash and one a full URL with it.
  // Both must be left out and must not use up any of the 160 places.
  std::string answer = "<multistatus>" + response("/cal/work", "") + response("https://cal.example.com/cal/work/", "");
  for (int i = 0; i < 170; ++i) answer += response(" /cal/work/e" + std::to_string(i) + ".ics ", "");
  answer += "</multistatus>";
  std::vector<std::string> hrefs;
  MultistatusReader().collectEventHrefs(answer, calendar, kOrigin, hrefs);
  // Fatal on mismatch, since front() and back() on an empty vector would be undefined.
  ASSERT_EQ(hrefs.size(), 160u);
  EXPECT_EQ(hrefs.front(), "/cal/work/e0.ics");
  EXPECT_EQ(hrefs.back(), "/cal/work/e159.ics");

  std::vector<std::string> few;
  // No response element surrounds these hrefs, so event hrefs are read from bare tags too. The
  // repeat and the blank one disappear, and "%20" stays encoded in the result.
  MultistatusReader().collectEventHrefs("<href>a%20b.ics</href><href>a%20b.ics</href><href>  </href><HREF>b.ics</HREF>",
                                        calendar, kOrigin, few);
  EXPECT_THAT(few, ElementsAre("a%20b.ics", "b.ics"));
  MultistatusReader().collectEventHrefs(std::nullopt, calendar, kOrigin, few);
  EXPECT_THAT(few, ElementsAre("a%20b.ics", "b.ics"));
}

TEST(MultistatusReader, AHostileAnswerEndsInLinearTime) {
  // Many openings without an end: a backtracking engine would try every pair.
  std::string answer;
  // Each round adds 17 bytes, 340,000 in all. Scanning from each of the 20,000 openings to the end
  // would touch about 3.4 billion bytes. No clock is read here, so a slow reader shows only in the
  // running time of the test.
  for (int i = 0; i < 20000; ++i) answer += "<response><href>x";
  std::vector<std::string> calendars;
  std::vector<std::string> hrefs;
  const MultistatusReader reader;
  // The added word gets the text past any early check for "calendar", leaving the missing closing
  // tag as the reason for an empty result.
  reader.collectCalendars(answer + "calendar", kOrigin, kOrigin, calendars);
  reader.collectEventHrefs(answer, kOrigin + "/c/", kOrigin, hrefs);
  EXPECT_THAT(calendars, IsEmpty());
  EXPECT_THAT(hrefs, IsEmpty());
  EXPECT_EQ(firstHrefInTag("current-user-principal", "<current-user-principal>" + answer), std::nullopt);
}

// RE2's piece is std::string_view in some releases and Abseil's own string_view in others;
// its data and size read the same in both.
std::string_view view(re2::StringPiece piece) { return {piece.data(), piece.size()}; }

// The same reading done the plain way, RE2 tracking the groups itself, to hold the faster
// reading against.
struct PlainReader {
  // The s flag lets the dot cross line breaks, and the lazy group ends at the first closing tag.
  // [^>]* also accepts a slash, so a stray "</D:response>" can serve as an opening tag; the faster
  // reader has to reproduce that.
  re2::RE2 response{"(?is)<[^>]*response[^>]*>(.*?)</[^>]*response>"};
  // The group needs at least one character other than "<", so an empty element yields no match and
  // the search moves on.
  re2::RE2 href{"(?i)<[^>]*href[^>]*>([^<]+)</[^>]*href>"};

  std::vector<std::string> calendars(const std::string& answer, const std::string& listed) const {
    std::vector<std::string> out;
    // The pieces only point into answer, which therefore has to outlive them. Each FindAndConsume
    // moves input past the match, so the next call continues after that response.
    re2::StringPiece input(answer);
    re2::StringPiece inner;
    while (re2::RE2::FindAndConsume(&input, response, &inner)) {
      std::string lower(view(inner));
      // The detour through unsigned char is needed because std::tolower is undefined for negative
      // values, which bytes of non-ASCII text can be where char is signed.
      for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower.find("calendar") == std::string::npos || lower.find("schedule-inbox") != std::string::npos ||
          lower.find("schedule-outbox") != std::string::npos) {
        continue;
      }
      re2::StringPiece text;
      // Searching inner and not input keeps a response without an href from borrowing the next
      // one's.
      if (!re2::RE2::PartialMatch(inner, href, &text)) continue;
      // A name before :: is looked up without regard to variables, so the local piece called text
      // does not hide the namespace.
      const auto resolved = resolveCaldavHref(std::string(text::trimUnicodeSpace(view(text))), kOrigin);
      // Both sides lose their trailing slash for this comparison only. The repeat check below
      // compares whole strings, so "/a" and "/a/" would count as two calendars.
      if (!resolved || withoutTrailingSlash(*resolved) == withoutTrailingSlash(listed)) continue;
      if (std::find(out.begin(), out.end(), *resolved) == out.end()) out.push_back(*resolved);
    }
    return out;
  }

  std::vector<std::string> hrefs(const std::string& answer, const std::string& calendar) const {
    std::vector<std::string> out;
    re2::StringPiece input(answer);
    re2::StringPiece text;
    // The size is tested first, so nothing more is consumed once the limit is reached.
    while (out.size() < MultistatusReader::kMaxEventHrefs && re2::RE2::FindAndConsume(&input, href, &text)) {
      const std::string h = std::string(text::trimUnicodeSpace(view(text)));
      // The empty check has to come first: an empty href resolves to nothing, and dereferencing
      // that would be undefined.
      if (h.empty() || withoutTrailingSlash(*resolveCaldavHref(h, kOrigin)) == withoutTrailingSlash(calendar)) continue;
      // Repeats are judged by the server's own text, so a path and the full URL of the same event
      // are both kept.
      if (std::find(out.begin(), out.end(), h) == out.end()) out.push_back(h);
    }
    return out;
  }
};

TEST(MultistatusReader, ReadsExactlyAsThePatternsGroupsOnArbitraryText) {
  // Pieces that make tags, broken tags, nested and stray closings, in every case.
  const std::vector<std::string> pieces = {
      "<D:response>", "</D:response>", "<RESPONSE a='>'>", "</x response>", "<href>", "</D:href>", "<D:HREF/>",
      "</a<b href>", "<", ">", "</", "/>", "response", "href", "calendar", "<C:calendar/>", "schedule-inbox",
      " ", "\n", "/cal/", "/cal", "a", "b.ics", "https://h/c/", "&amp;", "会", "\u3000"};
  // The seed is fixed and the standard defines this generator's sequence, so a failing text comes
  // back on each run.
  std::mt19937 random(20240310);
  const PlainReader plain;
  const MultistatusReader reader;
  int withCalendars = 0;
  int withHrefs = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    // Between 10 and 99 pieces.
    const int length = 10 + static_cast<int>(random() % 90);
    for (int i = 0; i < length; ++i) text += pieces[random() % pieces.size()];
    // Must be fresh in each round, because the reader would take leftovers as already known and
    // PlainReader starts from nothing.
    std::vector<std::string> calendars;
    reader.collectCalendars(text, kOrigin + "/cal/", kOrigin, calendars);
    ASSERT_EQ(calendars, plain.calendars(text, kOrigin + "/cal/")) << text;
    std::vector<std::string> hrefs;
    reader.collectEventHrefs(text, kOrigin + "/cal/", kOrigin, hrefs);
    ASSERT_EQ(hrefs, plain.hrefs(text, kOrigin + "/cal/")) << text;
    re2::StringPiece first;
    // After the tag with the word, the lazy gap leads to the nearest href that has text, wherever
    // it closes. This is the rule the hand-written firstHrefInTag cases show one at a time.
    const bool found = re2::RE2::PartialMatch(
        text, re2::RE2("(?is)<[^>]*calendar[^>]*>.*?<[^>]*href[^>]*>([^<]+)</[^>]*href>"), &first);
    ASSERT_EQ(firstHrefInTag("calendar", text), found ? std::optional(std::string(text::trimUnicodeSpace(view(first)))) : std::nullopt) << text;
    withCalendars += !calendars.empty();
    withHrefs += !hrefs.empty();
  }
  // The texts found something often enough for the comparison to mean something.
  EXPECT_GT(withCalendars, 200);
  EXPECT_GT(withHrefs, 1000);
}

}  // namespace
}  // namespace moku
