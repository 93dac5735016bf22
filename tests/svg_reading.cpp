/*
 * Parses an SVG document strictly into a flat list of elements and answers questions about it.
 * parse_xml makes one pass over the text and links each element to its parent by an index into
 * that list. The lookups work on its result: find_all filters by attribute value, find_id and
 * grid_y_range build on it, and is_inside climbs the parent indices. The elements found are those
 * of the document itself, so it must outlive them. Further helpers turn attribute text and PNG
 * bytes into numbers.
 */
#include "svg_reading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace morvel::test {
namespace {

// The cast matters because isalnum is undefined for a negative char, which a byte above 0x7F can
// be.
bool is_name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_' || c == ':';
}

// Whether text is character data with no '<' and no '&' but the predefined references.
bool is_clean_text(const std::string& text) {
  static const char* const references[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '<') {
      return false;
    }
    // compare clips at the end of text, so a reference cut short such as "&am" matches nothing and
    // is refused, as is a numeric one such as "&#10;".
    if (text[i] == '&' &&
        std::none_of(std::begin(references), std::end(references),
                     [&](const char* r) { return text.compare(i, std::strlen(r), r) == 0; })) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool has_three_decimals(const std::string& text) {
  const auto digit = [&](std::size_t i) {
    return i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0;
  };
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i] == '.' && digit(i - 1) && digit(i + 1) && digit(i + 2) && digit(i + 3)) {
      return true;
    }
  }
  return false;
}

xml_document parse_xml(const std::string& doc) {
  xml_document result;
  // Returns a copy of result, so the elements listed before the error stay in it beside the
  // message.
  const auto fail = [&](const std::string& why, std::size_t at) {
    result.error = why + " at offset " + std::to_string(at);
    return result;
  };
  const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  if (doc.compare(0, declaration.size(), declaration) != 0) {
    return fail("no XML declaration", 0);
  }
  // Indices of the elements whose end tag is still to come, innermost last. Pointers would not do,
  // since growing the list may move its elements.
  std::vector<std::size_t> open;
  bool root_closed = false;
  std::size_t i = declaration.size();
  const auto read_name = [&] {
    const std::size_t start = i;
    while (i < doc.size() && is_name_char(doc[i])) {
      ++i;
    }
    return doc.substr(start, i - start);
  };
  while (i < doc.size()) {
    if (doc[i] != '<') {
      // find gives npos, the largest value, when no '<' is left, and min turns that into the end
      // of doc.
      const std::size_t end = std::min(doc.find('<', i), doc.size());
      const std::string text = doc.substr(i, end - i);
      if (!is_clean_text(text)) {
        return fail("stray '&'", i);
      }
      if (open.empty() && text.find_first_not_of(" \n") != std::string::npos) {
        return fail("text outside the root", i);
      }
      // Text goes to the innermost open element, and the pieces around a child are joined: x, a
      // child holding y, then z give the text xz.
      if (!open.empty()) {
        result.elements[open.back()].text += text;
      }
      i = end;
    } else if (doc.compare(i, 2, "</") == 0) {
      i += 2;
      const std::string name = read_name();
      // An end tag must name the innermost open element, which is what enforces nesting. open is
      // tested first because back() needs an entry.
      if (open.empty() || result.elements[open.back()].name != name || i >= doc.size() ||
          doc[i] != '>') {
        return fail("unmatched end tag </" + name, i);
      }
      ++i;
      open.pop_back();
      root_closed = open.empty();
    } else {
      if (root_closed) {
        return fail("a second root", i);
      }
      ++i;
      xml_element element{read_name(), {}, {}, open.empty() ? xml_element::no_parent : open.back()};
      // '!' and '?' are not name characters, so comments, CDATA and processing instructions are
      // refused here too.
      if (element.name.empty()) {
        return fail("stray '<'", i);
      }
      for (;;) {
        const std::size_t before_space = i;
        while (i < doc.size() && (doc[i] == ' ' || doc[i] == '\n')) {
          ++i;
        }
        if (doc.compare(i, 2, "/>") == 0 || doc.compare(i, 1, ">") == 0) {
          break;
        }
        const std::string name = read_name();
        if (name.empty() || i == before_space || doc.compare(i, 2, "=\"") != 0) {
          return fail("an attribute unquoted or not apart", i);
        }
        // i is at the '=', so the value starts at i + 2. For x="10" with i = 1 the closing quote
        // is at 5, and the value is the 5 - 1 - 2 = 2 characters from 3.
        const std::size_t close = doc.find('"', i + 2);
        if (close == std::string::npos) {
          return fail("an attribute unterminated", i);
        }
        const std::string value = doc.substr(i + 2, close - i - 2);
        if (!is_clean_text(value) || !element.attributes.emplace(name, value).second) {
          return fail("attribute " + name + " repeated or not clean", i);
        }
        i = close + 1;
      }
      const bool empty = doc[i] == '/';
      i += empty ? 2 : 1;
      result.elements.push_back(element);
      // An element closed by its own tag is not pushed onto open, so root_closed is settled here:
      // with nothing open, it was the whole root.
      if (empty) {
        root_closed = open.empty();
      } else {
        open.push_back(result.elements.size() - 1);
      }
    }
  }
  // root_closed is still false when nothing but the declaration was there.
  if (!open.empty() || !root_closed) {
    return fail("no complete root", i);
  }
  return result;
}

std::vector<const xml_element*> find_all(const xml_document& doc, const std::string& attribute,
                                         const std::string& value) {
  std::vector<const xml_element*> found;
  for (const xml_element& element : doc.elements) {
    const auto it = element.attributes.find(attribute);
    if (it != element.attributes.end() && it->second == value) {
      found.push_back(&element);
    }
  }
  return found;
}

const xml_element& find_id(const xml_document& doc, const std::string& id) {
  // Static, so that the reference returned stays valid after the call.
  static const xml_element none;
  const auto found = find_all(doc, "id", id);
  return found.size() == 1 ? *found[0] : none;
}

bool is_inside(const xml_document& doc, const xml_element& element, const xml_element& ancestor) {
  for (std::size_t at = element.parent; at != xml_element::no_parent;
       at = doc.elements[at].parent) {
    // Compares addresses, so ancestor must be the element held by doc and not a copy. The climb
    // starts at the parent, so an element is not inside itself.
    if (&doc.elements[at] == &ancestor) {
      return true;
    }
  }
  return false;
}

double number(const xml_element& element, const std::string& attribute) {
  const auto it = element.attributes.find(attribute);
  // stod reads the leading number and ignores what follows, so "12px" gives 12. It throws when
  // there is no number to read.
  return it == element.attributes.end() ? std::nan("") : std::stod(it->second);
}

std::vector<std::pair<double, double>> band_points(const xml_element& path) {
  std::string d = path.attributes.count("d") != 0 ? path.attributes.at("d") : "";
  for (char& c : d) {
    c = c == 'M' || c == 'Z' ? ' ' : c;
  }
  std::istringstream in(d);
  std::vector<std::pair<double, double>> points;
  double x = 0;
  double y = 0;
  // Stops at the first thing that is not a number, so another path command ends the list, and a
  // last x without a y is dropped. "M0 1 2 3Z" gives (0, 1) and (2, 3).
  while (in >> x >> y) {
    points.emplace_back(x, y);
  }
  return points;
}

std::pair<double, double> grid_y_range(const xml_document& doc) {
  const auto lines = find_all(doc, "class", "grid");
  const auto labels = find_all(doc, "class", "level");
  std::vector<std::string> label_texts;
  for (const xml_element* label : labels) {
    label_texts.push_back(label->text);
  }
  EXPECT_EQ(label_texts, (std::vector<std::string>{"-32", "-16", "0", "16", "31"}));
  // The expectation above lets the test go on when it fails, so the count is checked before
  // lines[4] is used.
  if (lines.size() != 5) {
    ADD_FAILURE() << lines.size() << " grid lines";
    return {0, 0};
  }
  return {number(*lines[0], "y1"), number(*lines[4], "y1")};
}

std::pair<std::uint32_t, std::uint32_t> png_size(const std::vector<std::uint8_t>& png) {
  static const std::uint8_t start[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n',
                                       0,    0,   0,   13,  'I',  'H',  'D',  'R'};
  // start holds 16 bytes: the signature, the chunk length 13 and "IHDR". Width and height take 8
  // more, so fewer than 24 bytes are refused before any are compared.
  if (png.size() < sizeof start + 8 ||
      !std::equal(std::begin(start), std::end(start), png.begin())) {
    return {0, 0};
  }
  const auto big_endian = [&](std::size_t at) {
    // Widening to unsigned 32 bits first keeps a top byte of 0x80 or more out of the sign bit of
    // int. 00 00 02 80 gives 2 * 256 + 128 = 640.
    return std::uint32_t{png[at]} << 24 | std::uint32_t{png[at + 1]} << 16 |
           std::uint32_t{png[at + 2]} << 8 | png[at + 3];
  };
  return {big_endian(sizeof start), big_endian(sizeof start + 4)};
}

}  // namespace morvel::test
