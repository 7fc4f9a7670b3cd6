// Reading a CalDAV server's answers: the two collecting procedures and the href search over
// a 5 MB multistatus answer, beside a plain scan of the same bytes. All of them should be
// linear and close to the scan.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "caldav/caldav_text.h"

namespace moku {
namespace {

const std::string kOrigin = "https://cal.example.com";
constexpr std::size_t kAnswerBytes = 5 * 1024 * 1024;

std::string event(std::size_t i) {
  const std::string n = std::to_string(i);
  return "<D:response><D:href>/calendars/alice/work/" + n + ".ics</D:href><D:propstat><D:prop><D:getetag>\"" + n +
         "\"</D:getetag><C:calendar-data>BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:" + n +
         "\r\nDTSTART:20240310T100000Z\r\nDTEND:20240310T110000Z\r\nSUMMARY:会议 " + n +
         "\r\nDESCRIPTION:A meeting with a long description that fills the answer as real ones do.\r\n"
         "END:VEVENT\r\nEND:VCALENDAR\r\n</C:calendar-data></D:prop><D:status>HTTP/1.1 200 OK</D:status>"
         "</D:propstat></D:response>\n";
}

// A calendar query's answer of about 5 MB.
const std::string& eventsAnswer() {
  static const std::string answer = [] {
    std::string out = R"(<?xml version="1.0" encoding="utf-8"?><D:multistatus xmlns:D="DAV:" xmlns:C="urn:ietf:params:xml:ns:caldav">)";
    for (std::size_t i = 0; out.size() < kAnswerBytes; ++i) out += event(i % 100);  // 100 hrefs, repeated
    return out + "</D:multistatus>";
  }();
  return answer;
}

// A listing of about 5 MB: thousands of calendars.
const std::string& listingAnswer() {
  static const std::string answer = [] {
    std::string out = R"(<?xml version="1.0" encoding="utf-8"?><D:multistatus xmlns:D="DAV:" xmlns:C="urn:ietf:params:xml:ns:caldav">)";
    for (std::size_t i = 0; out.size() < kAnswerBytes; ++i) {
      out += "<D:response><D:href>/calendars/alice/c" + std::to_string(i) +
             "/</D:href><D:propstat><D:prop><D:resourcetype><D:collection/><C:calendar/></D:resourcetype>"
             "<D:displayname>Calendar number " + std::to_string(i) +
             "</D:displayname></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>\n";
    }
    return out + "</D:multistatus>";
  }();
  return answer;
}

// The search for "BEGIN:VEVENT" that the sync runs over everything it read.
void BM_PlainScan(benchmark::State& state) {
  const auto& text = eventsAnswer();
  for (auto _ : state) benchmark::DoNotOptimize(countOccurrences(text, "BEGIN:VEVENT"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PlainScan)->Unit(benchmark::kMillisecond);

// Looking at every byte once, as a hand-written tag scanner would: the cost to compare with.
void BM_ByteScan(benchmark::State& state) {
  const auto& text = eventsAnswer();
  for (auto _ : state) {
    std::size_t tags = 0;
    bool inTag = false;
    for (const char c : text) {
      if (c == '<') {
        inTag = true;
      } else if (c == '>' && inTag) {
        inTag = false;
        ++tags;
      }
    }
    benchmark::DoNotOptimize(tags);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ByteScan)->Unit(benchmark::kMillisecond);

void BM_CollectCalendars(benchmark::State& state) {
  const auto& text = listingAnswer();
  const MultistatusReader reader;
  std::size_t found = 0;
  for (auto _ : state) {
    std::vector<std::string> calendars;
    reader.collectCalendars(text, kOrigin + "/calendars/alice/", kOrigin, calendars);
    found = calendars.size();
  }
  state.counters["calendars"] = static_cast<double>(found);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CollectCalendars)->Unit(benchmark::kMillisecond);

// The hrefs repeat, so the list never fills and the whole answer is read.
void BM_CollectEventHrefs(benchmark::State& state) {
  const auto& text = eventsAnswer();
  const MultistatusReader reader;
  std::size_t found = 0;
  for (auto _ : state) {
    std::vector<std::string> hrefs;
    reader.collectEventHrefs(text, kOrigin + "/calendars/alice/work/", kOrigin, hrefs);
    found = hrefs.size();
  }
  state.counters["hrefs"] = static_cast<double>(found);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CollectEventHrefs)->Unit(benchmark::kMillisecond);

// The property stands at the very end, so the search reads everything before it.
void BM_FirstHrefInTag(benchmark::State& state) {
  const std::string text = eventsAnswer() +
                           "<D:current-user-principal><D:href>/principals/alice/</D:href></D:current-user-principal>";
  for (auto _ : state) {
    if (firstHrefInTag("current-user-principal", text) != "/principals/alice/") state.SkipWithError("not found");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FirstHrefInTag)->Unit(benchmark::kMillisecond);

// The worst case: the match itself spans the 5 MB, so the group is read over all of it.
void BM_FirstHrefInTagLongMatch(benchmark::State& state) {
  std::string text = "<D:current-user-principal>";
  while (text.size() < kAnswerBytes) text += "<D:prop>text between tags</D:prop>\n";
  text += "<D:href>/principals/alice/</D:href>";
  for (auto _ : state) {
    if (firstHrefInTag("current-user-principal", text) != "/principals/alice/") state.SkipWithError("not found");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FirstHrefInTagLongMatch)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace moku
