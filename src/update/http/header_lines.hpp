#pragma once
// The header lines of an answer's head, read the same way whichever HTTP stack received
// them: "Name: value" with the white space around the value dropped, and a line that
// begins with a space or a tab (obsolete line folding) joined to the value before it.
#include <string_view>

#include "update/http/http_client.hpp"

namespace kinlume::update {

// Adds one line of a head (its line end removed) to `headers`. A line without a colon is
// left out; so is a folded line with no header before it to continue.
void add_header_line(HeaderList& headers, std::string_view line);

// The headers of a whole head as one text: the status line first, then one header a line,
// each ended by CRLF (or LF); empty lines are left out.
HeaderList parse_header_lines(std::string_view head);

}  // namespace kinlume::update
