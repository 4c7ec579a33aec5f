#pragma once
// Calculates a page line by line, in place. On every line each "=" is
// looked at in turn: an expression left of it gets its value written right
// of it ("2 x 3 =" -> "2 x 3 =6"); a name, "=" and a value define a
// variable ("price = 12.50"); a name, "=" and an expression with names
// define a function ("total = price x 3"), computed anew where it is
// used; a name with "=" alone shows the variable's value. Two blanks or a
// tab separate calculations on one line, and text up to ": " is a label.
// Later lines see what earlier ones defined; nothing survives a run.
//
// Parser works over any text that can be read and written by line; the
// page editor's form lives in gui/, TextLinesParser here works on a list
// of lines. Main thread only (it writes into the text it reads).

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plugins/arithmetic/expression.h"

namespace quenzo::arithmetic {

class Parser {
public:
    explicit Parser(int output_decimals = 6) : output_decimals(output_decimals) {}
    virtual ~Parser() = default;

    // Decimals that long results are cut to when written.
    int output_decimals;
    ArithmeticVariables variables;
    ArithmeticFunctions functions;

    // Every line that the text has now, from the top. A variable whose
    // value has no value ends the run with the ExpressionFailure (logged
    // as "exec error"); other failures leave their place as it was.
    void parse();
    void parseLine(int i);

    // Type letter of a side of an "=": "v" nothing, "f" a number, "n" a
    // name, "e" an expression with names, "a" other arithmetic.
    static std::pair<std::string, std::string> TypeAndValueOf(std::string_view text);

    // The text a result is written as: read as a number, in fixed point
    // with `decimals` decimals when that is shorter than the text.
    static std::string fixed_point_result(const std::string& result, int decimals);

protected:
    virtual int countLines() = 0;
    // Without its line end.
    virtual std::string readLine(int i) = 0;
    // Replaces the characters [start, end) of line i (character offsets)
    // with `text`, as written by writeResult.
    virtual void replaceText(int i, long start, long end, const std::string& text) = 0;

    // Writes a result between two character offsets of line i.
    void writeResult(int i, long start, long end, const std::string& text);

private:
    void act(int i, const std::string& line, std::size_t start, std::size_t end, std::string_view left,
             std::string_view right);
};

// A Parser over lines in memory.
class TextLinesParser : public Parser {
public:
    explicit TextLinesParser(std::vector<std::string> lines, int output_decimals = 6)
        : Parser(output_decimals), lines_(std::move(lines)) {}

    const std::vector<std::string>& lines() const { return lines_; }

protected:
    int countLines() override { return static_cast<int>(lines_.size()); }
    std::string readLine(int i) override { return lines_.at(static_cast<std::size_t>(i)); }
    void replaceText(int i, long start, long end, const std::string& text) override;

private:
    std::vector<std::string> lines_;
};

}  // namespace quenzo::arithmetic
