// The header lines of an answer's head, as both HTTP stacks hand them to the client.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "update/http/header_lines.hpp"

namespace kinlume::update {
namespace {

TEST(HeaderLines, ReadsEachHeadAlikeLineByLineAndWhole) {
  struct Case {
    std::string name;
    std::vector<std::string> lines;  // after the status line, without line ends
    HeaderList expected;
  };
  const std::vector<Case> cases = {
      {"name and value, white space around the value dropped",
       {"Content-Type: \t text/plain \t"},
       {{"Content-Type", "text/plain"}}},
      {"names keep their case",
       {"x-KINLUME: 1", "ETag: \"a\""},
       {{"x-KINLUME", "1"}, {"ETag", "\"a\""}}},
      {"a repeated name stays twice, in order",
       {"Set-Cookie: a=1", "set-cookie: b=2"},
       {{"Set-Cookie", "a=1"}, {"set-cookie", "b=2"}}},
      {"folded lines join the value before them with one space",
       {"Location: /one", " /two", "\t /three\t", "Server: x"},
       {{"Location", "/one /two /three"}, {"Server", "x"}}},
      {"an empty value", {"X-Empty:", "X-Blank:   "}, {{"X-Empty", ""}, {"X-Blank", ""}}},
      {"a colon inside the value",
       {"Link: <https://a.example:8443/>"},
       {{"Link", "<https://a.example:8443/>"}}},
      {"a line without a colon is left out", {"garbage", "A: 1"}, {{"A", "1"}}},
      {"a folded line with nothing before it is read as a header of its own",
       {" Lead: 1", "B: 2"},
       {{" Lead", "1"}, {"B", "2"}}},
      {"a folded line with nothing before it and no colon is left out",
       {" lead", "B: 2"},
       {{"B", "2"}}},
      {"bytes from 0x80 up pass as they are", {"X-Name: caf\xc3\xa9"}, {{"X-Name", "caf\xc3\xa9"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // As libcurl hands them over: one line at a time.
    HeaderList by_line;
    for (const std::string& line : c.lines) add_header_line(by_line, line);
    EXPECT_EQ(by_line, c.expected);
    // As WinHTTP hands them over: the whole head, CRLF after each line and an empty line
    // at the end; and the same with bare LF.
    for (const std::string end : {"\r\n", "\n"}) {
      std::string head = "HTTP/1.1 200 OK" + end;
      for (const std::string& line : c.lines) head += line + end;
      head += end;
      EXPECT_EQ(parse_header_lines(head), c.expected) << (end == "\n" ? "LF" : "CRLF");
    }
  }
  EXPECT_TRUE(parse_header_lines("HTTP/1.1 204 No Content\r\n\r\n").empty());
  EXPECT_TRUE(parse_header_lines("").empty());
}

}  // namespace
}  // namespace kinlume::update
