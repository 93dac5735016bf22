#pragma once

// Reads back the SVG documents that the plot writes: a strict check of their XML, the pieces
// the tests look at, and the size of a PNG they are rendered to.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace morvel::test {

struct xml_element {
  static constexpr std::size_t no_parent = static_cast<std::size_t>(-1);
  std::string name;
  std::map<std::string, std::string> attributes;  // values as written, references kept
  std::string text;                               // the character data directly inside
  std::size_t parent = no_parent;                 // the index of the enclosing element
};

struct xml_document {
  std::string error;                  // empty when well-formed
  std::vector<xml_element> elements;  // in document order
};

// Checks the XML the plot writes and lists its elements: the declaration, then a single root
// of properly nested elements with quoted, distinct attributes, and clean character data.
xml_document parse_xml(const std::string& doc);

// Whether a number anywhere in text has more than two decimals.
bool has_three_decimals(const std::string& text);

// The elements whose attribute has the value, in document order.
std::vector<const xml_element*> find_all(const xml_document& doc, const std::string& attribute,
                                         const std::string& value);

// The one element with the id, or an element with no name when there is none or more than one.
const xml_element& find_id(const xml_document& doc, const std::string& id);

// Whether element lies within ancestor, both from doc.
bool is_inside(const xml_document& doc, const xml_element& element, const xml_element& ancestor);

// The attribute read as a number, NaN when it is missing.
double number(const xml_element& element, const std::string& attribute);

// The points of a band "M x y x y ... Z": the top edge left to right, then the bottom edge back.
std::vector<std::pair<double, double>> band_points(const xml_element& path);

// The y of the grid lines for levels -32 and 31, checking the labels are in that order.
std::pair<double, double> grid_y_range(const xml_document& doc);

// The width and height that a PNG's IHDR chunk gives, or 0, 0 when png does not start with the
// signature and an IHDR chunk.
std::pair<std::uint32_t, std::uint32_t> png_size(const std::vector<std::uint8_t>& png);

}  // namespace morvel::test
