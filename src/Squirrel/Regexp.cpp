/*
 * Compiles a pattern into a tree of nodes held in one flat vector, with byte classes in a second
 * vector, and runs that tree directly by recursive backtracking over the text. The parser builds
 * the tree; Compile bounds its expanded size, links each node to its parent and next sibling, and
 * marks which nodes can match empty and whether what follows them can. A matcher made for each run
 * walks the tree under a step budget, memoising what follows repetitions, and Run tries each start
 * position, writing capture spans only in a second pass once a match is found.
 */
#include "Regexp.h"

#include "SqStack.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace Sq
{
namespace
{

using SClass = CRegexp::SClass;
using SInstruction = CRegexp::SInstruction;
using EOp = CRegexp::EOp;

// Marks a repetition with no upper count, as from *, + or {n,}.
constexpr uint32_t kUnbounded = std::numeric_limits<uint32_t>::max();

// Character classes are fixed ASCII sets so that matching never depends on the process locale.
bool IsDigit(uint8_t c)
{
    return c >= '0' && c <= '9';
}
bool IsLower(uint8_t c)
{
    return c >= 'a' && c <= 'z';
}
bool IsUpper(uint8_t c)
{
    return c >= 'A' && c <= 'Z';
}
bool IsLetter(uint8_t c)
{
    return IsLower(c) || IsUpper(c);
}
bool IsWordChar(uint8_t c)
{
    return IsLetter(c) || IsDigit(c) || c == '_';
}
bool IsSpace(uint8_t c)
{
    // Space, tab, newline, vertical tab, form feed and carriage return.
    return c == ' ' || (c >= '\t' && c <= '\r');
}
bool IsHexDigit(uint8_t c)
{
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool IsControl(uint8_t c)
{
    // Bytes 0 to 31 and 127; bytes from 128 up fall in no class except through negation.
    return c < 32 || c == 127;
}
bool IsPunctuation(uint8_t c)
{
    // Printable ASCII other than space, letters and digits, so '_' counts here as well as in \w.
    return c > 32 && c < 127 && !IsLetter(c) && !IsDigit(c);
}

using CharPredicate = bool (*)(uint8_t);

// The predicate behind a class escape such as \d; upper-case letters other than \u negate. Null for other letters.
CharPredicate NamedClass(char letter, bool& negate)
{
    // Reset first so the caller gets a defined value even when null is returned.
    negate = false;
    switch (letter)
    {
    case 'l':
        return IsLower;
    case 'u':
        return IsUpper;
    case 'a':
    case 'w':
    case 's':
    case 'd':
    case 'x':
    case 'c':
    case 'p':
        break;
    case 'A':
    case 'W':
    case 'S':
    case 'D':
    case 'X':
    case 'C':
    case 'P':
        negate = true;
        // Maps the upper-case letter to its lower-case twin for the second switch.
        letter = static_cast<char>(letter - 'A' + 'a');
        break;
    default:
        return nullptr;
    }
    switch (letter)
    {
    case 'a':
        return IsLetter;
    case 'w':
        return IsWordChar;
    case 's':
        return IsSpace;
    case 'd':
        return IsDigit;
    case 'x':
        return IsHexDigit;
    case 'c':
        return IsControl;
    default:
        // Only 'p' reaches here, since the first switch lets through no other letter.
        return IsPunctuation;
    }
}

void AddPredicate(SClass& set, CharPredicate predicate, bool negate)
{
    // Builds the set by testing all 256 byte values; when negated it adds each byte the predicate
    // rejects, bytes above 127 included.
    for (int c = 0; c < 256; ++c)
    {
        if (predicate(static_cast<uint8_t>(c)) != negate)
        {
            set.Add(static_cast<uint8_t>(c));
        }
    }
}

// Escapes that stand for one control character; -1 for any other letter.
int ControlEscape(char letter)
{
    switch (letter)
    {
    case 't':
        return '\t';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 'f':
        return '\f';
    case 'v':
        return '\v';
    default:
        // Callers then take the letter itself, so an escaped symbol such as \. stands for that
        // byte.
        return -1;
    }
}

using ENode = CRegexp::ENode;
using SNode = CRegexp::SNode;

bool IsAssertion(const SNode& node)
{
    // Zero-width leaves; ParseQuantifier refuses to repeat them.
    if (node.m_Kind != ENode::Leaf)
    {
        return false;
    }
    EOp op = node.m_Leaf.m_Op;
    return op == EOp::LineStart || op == EOp::LineEnd || op == EOp::WordBoundary || op == EOp::NotWordBoundary;
}

// Recursive descent over the pattern; nesting depth is bounded so hostile patterns cannot exhaust the stack.
class CParser
{
public:
    // Nodes and classes are appended to the caller's vectors, and nodes refer to children and
    // classes by index into them.
    CParser(std::string_view pattern, std::vector<SNode>& nodes, std::vector<SClass>& classes)
        : m_Pattern(pattern), m_Nodes(nodes), m_Classes(classes)
    {
    }

    bool Parse(uint32_t& root)
    {
        // A ')' stops the top-level alternation at depth 0 without being consumed, so any text
        // left over means an unmatched ')'.
        if (!ParseAlternation(0, root))
        {
            return false;
        }
        if (m_uPos < m_Pattern.size())
        {
            return Fail("unexpected ')'");
        }
        return true;
    }

    uint32_t GetGroups() const { return m_uGroups; }
    const std::string& GetError() const { return m_strError; }

private:
    bool Fail(const char* message)
    {
        // The offset is where parsing stood: "a{3" reports "regexp: invalid repetition at offset
        // 3".
        m_strError = std::string("regexp: ") + message + " at offset " + std::to_string(m_uPos);
        return false;
    }

    bool AtEnd() const { return m_uPos >= m_Pattern.size(); }
    // Only called after AtEnd is false, since string_view indexing does no bounds check.
    char Peek() const { return m_Pattern[m_uPos]; }

    uint32_t NewNode(ENode kind)
    {
        // Nodes are referred to by index because push_back may move the vector; callers re-index
        // m_Nodes after every NewNode rather than hold a reference.
        m_Nodes.push_back(SNode{});
        m_Nodes.back().m_Kind = kind;
        return static_cast<uint32_t>(m_Nodes.size() - 1);
    }

    uint32_t NewLeaf(EOp op, uint8_t c = 0, uint32_t arg = 0)
    {
        uint32_t node = NewNode(ENode::Leaf);
        m_Nodes[node].m_Leaf = SInstruction{op, c, arg};
        return node;
    }

    uint32_t NewClassNode(const SClass& set)
    {
        m_Classes.push_back(set);
        return NewLeaf(EOp::Class, 0, static_cast<uint32_t>(m_Classes.size() - 1));
    }

    uint32_t NewCharNode(uint8_t c) { return NewLeaf(EOp::Char, c); }

    bool ParseAlternation(size_t depth, uint32_t& out)
    {
        uint32_t branch = 0;
        if (!ParseConcatenation(depth, branch))
        {
            return false;
        }
        if (AtEnd() || Peek() != '|')
        {
            out = branch;
            return true;
        }
        // With a '|', one Alternation node collects the first branch and each later one, so
        // "a|b|c" gives one node with three children.
        uint32_t alternation = NewNode(ENode::Alternation);
        m_Nodes[alternation].m_Children.push_back(branch);
        while (!AtEnd() && Peek() == '|')
        {
            ++m_uPos;
            if (!ParseConcatenation(depth, branch))
            {
                return false;
            }
            m_Nodes[alternation].m_Children.push_back(branch);
        }
        out = alternation;
        return true;
    }

    bool ParseConcatenation(size_t depth, uint32_t& out)
    {
        // An empty branch, as in "a|" or "()", yields a Concat with no children, which matches the
        // empty string.
        uint32_t concat = NewNode(ENode::Concat);
        while (!AtEnd() && Peek() != '|' && Peek() != ')')
        {
            uint32_t atom = 0;
            if (!ParseAtom(depth, atom) || !ParseQuantifier(atom))
            {
                return false;
            }
            m_Nodes[concat].m_Children.push_back(atom);
        }
        out = concat;
        return true;
    }

    bool ParseAtom(size_t depth, uint32_t& out)
    {
        // ParseConcatenation calls this only when a byte remains and it is not '|' or ')'.
        char c = Peek();
        switch (c)
        {
        case '(':
            return ParseGroup(depth, out);
        case '[':
            return ParseClass(out);
        case '\\':
            return ParseEscape(out);
        case '*':
        case '+':
        case '?':
        case '{':
            return Fail("nothing to repeat");
        case '.':
            out = NewLeaf(EOp::Any);
            break;
        case '^':
            out = NewLeaf(EOp::LineStart);
            break;
        case '$':
            out = NewLeaf(EOp::LineEnd);
            break;
        // Any other byte, ']' and '}' included, matches itself.
        default:
            out = NewCharNode(static_cast<uint8_t>(c));
            break;
        }
        // Every single-byte atom above consumes its byte here; the other cases return before this.
        ++m_uPos;
        return true;
    }

    bool ParseGroup(size_t depth, uint32_t& out)
    {
        // depth counts enclosing groups; the group opened here would sit at depth + 1.
        if (depth + 1 > CRegexp::kMaxNesting)
        {
            return Fail("groups nested too deeply");
        }
        ++m_uPos;
        uint32_t capture = 0;
        // m_uPos is at most the size here, so substr cannot throw; near the end it returns fewer
        // than two bytes.
        if (m_Pattern.substr(m_uPos, 2) == "?:")
        {
            m_uPos += 2;
        }
        else
        {
            if (m_uGroups >= CRegexp::kMaxCaptures)
            {
                return Fail("too many capturing groups");
            }
            // Captures are numbered from 1 in order of their '(', leaving slot pair 0 for the
            // whole match.
            capture = ++m_uGroups;
        }
        uint32_t body = 0;
        if (!ParseAlternation(depth + 1, body))
        {
            return false;
        }
        // The alternation stops at ')' or at the end; only the end is an error.
        if (AtEnd())
        {
            return Fail("expected ')'");
        }
        ++m_uPos;
        out = NewNode(ENode::Group);
        m_Nodes[out].m_uCapture = capture;
        m_Nodes[out].m_Children.push_back(body);
        return true;
    }

    bool ParseEscape(uint32_t& out)
    {
        ++m_uPos;
        if (AtEnd())
        {
            return Fail("trailing backslash");
        }
        char letter = Peek();
        ++m_uPos;
        if (letter == 'b' || letter == 'B')
        {
            out = NewLeaf(letter == 'b' ? EOp::WordBoundary : EOp::NotWordBoundary);
            return true;
        }
        if (letter == 'm')
        {
            // \m takes the next two raw bytes, unescaped, as opener and closer: "\m()" matches a
            // balanced parenthesised run.
            if (m_uPos + 2 > m_Pattern.size())
            {
                return Fail("\\m needs an opening and a closing character");
            }
            out = NewLeaf(EOp::Balanced, static_cast<uint8_t>(m_Pattern[m_uPos]),
                          static_cast<uint8_t>(m_Pattern[m_uPos + 1]));
            m_uPos += 2;
            return true;
        }
        bool negate = false;
        if (CharPredicate predicate = NamedClass(letter, negate))
        {
            SClass set;
            AddPredicate(set, predicate, negate);
            out = NewClassNode(set);
            return true;
        }
        // Control letters become their byte; any other letter or symbol stands for itself, so "\."
        // matches a dot and "\q" a q.
        int control = ControlEscape(letter);
        out = NewCharNode(static_cast<uint8_t>(control >= 0 ? control : letter));
        return true;
    }

    // One member of a bracket class: either a single byte (set to 'single') or a named class added to 'set'.
    bool ParseClassItem(SClass& set, int& single)
    {
        // -1 marks that the item was a named class, which cannot start or end a range.
        single = -1;
        char c = Peek();
        ++m_uPos;
        if (c != '\\')
        {
            single = static_cast<uint8_t>(c);
            return true;
        }
        if (AtEnd())
        {
            return Fail("expected ']'");
        }
        char letter = Peek();
        ++m_uPos;
        if (letter == 'b' || letter == 'B')
        {
            return Fail("word boundary inside a class");
        }
        bool negate = false;
        if (CharPredicate predicate = NamedClass(letter, negate))
        {
            AddPredicate(set, predicate, negate);
            return true;
        }
        int control = ControlEscape(letter);
        single = static_cast<uint8_t>(control >= 0 ? control : letter);
        return true;
    }

    bool ParseClass(uint32_t& out)
    {
        ++m_uPos;
        // A leading '^' negates; a ']' right after '[' or '[^' is an error rather than a literal.
        bool negate = !AtEnd() && Peek() == '^';
        m_uPos += negate ? 1 : 0;
        if (!AtEnd() && Peek() == ']')
        {
            return Fail("empty class");
        }
        SClass set;
        while (true)
        {
            if (AtEnd())
            {
                return Fail("expected ']'");
            }
            if (Peek() == ']')
            {
                break;
            }
            int low = -1;
            // low is the item's byte, or -1 when the item was a named class already added to the
            // set.
            if (!ParseClassItem(set, low) || !ParseClassRange(set, low))
            {
                return false;
            }
        }
        ++m_uPos;
        if (negate)
        {
            // Negation inverts every bit word once the set is complete, so named classes and
            // ranges inside are negated too.
            for (uint64_t& bits : set.m_Bits)
            {
                bits = ~bits;
            }
        }
        out = NewClassNode(set);
        return true;
    }

    // After one item: a '-' followed by anything but ']' makes a range; otherwise the item stands alone.
    bool ParseClassRange(SClass& set, int low)
    {
        // Example: in "[a-]" the '-' is followed by ']', so 'a' and '-' become separate members;
        // in "[a-z]" all 26 letters are added.
        bool range = m_uPos + 1 < m_Pattern.size() && Peek() == '-' && m_Pattern[m_uPos + 1] != ']';
        if (!range)
        {
            if (low >= 0)
            {
                set.Add(static_cast<uint8_t>(low));
            }
            return true;
        }
        ++m_uPos;
        int high = -1;
        if (low < 0)
        {
            // A range may not start with a named class, as in [\d-z].
            return Fail("invalid range");
        }
        if (!ParseClassItem(set, high))
        {
            return false;
        }
        // Nor may it end with one, or run backwards as in [z-a].
        if (high < 0 || high < low)
        {
            return Fail("invalid range");
        }
        for (int c = low; c <= high; ++c)
        {
            set.Add(static_cast<uint8_t>(c));
        }
        return true;
    }

    bool ParseCount(uint32_t& value)
    {
        if (AtEnd() || !IsDigit(static_cast<uint8_t>(Peek())))
        {
            return Fail("invalid repetition");
        }
        value = 0;
        while (!AtEnd() && IsDigit(static_cast<uint8_t>(Peek())))
        {
            value = value * 10 + static_cast<uint32_t>(Peek() - '0');
            ++m_uPos;
            // Checked after each digit, so a long run of digits fails at the first one that takes
            // the count past kMaxRepeat.
            if (value > CRegexp::kMaxRepeat)
            {
                return Fail("repetition count too large");
            }
        }
        return true;
    }

    bool ParseBraces(uint32_t& min, uint32_t& max)
    {
        ++m_uPos;
        if (!ParseCount(min))
        {
            return false;
        }
        // Forms: {n} gives n to n, {n,} n to unbounded, {n,m} n to m; "{,m}" fails because a count
        // must come first.
        max = min;
        if (!AtEnd() && Peek() == ',')
        {
            ++m_uPos;
            max = kUnbounded;
            // Only a count or '}' may follow the comma.
            if (!AtEnd() && Peek() != '}' && !ParseCount(max))
            {
                return false;
            }
        }
        if (AtEnd() || Peek() != '}')
        {
            return Fail("invalid repetition");
        }
        ++m_uPos;
        // Example: "{5,2}" parses but is refused here.
        if (max < min)
        {
            return Fail("repetition range out of order");
        }
        return true;
    }

    bool ParseQuantifier(uint32_t& atom)
    {
        if (AtEnd())
        {
            return true;
        }
        uint32_t min = 0;
        uint32_t max = kUnbounded;
        switch (Peek())
        {
        case '*':
            ++m_uPos;
            break;
        case '+':
            ++m_uPos;
            min = 1;
            break;
        case '?':
            ++m_uPos;
            max = 1;
            break;
        case '{':
            if (!ParseBraces(min, max))
            {
                return false;
            }
            break;
        default:
            return true;
        }
        // Checked after the quantifier is consumed, so "^*" fails at offset 2; an assertion inside
        // a group, as in "(^)*", is a Group node and passes.
        if (IsAssertion(m_Nodes[atom]))
        {
            return Fail("nothing to repeat");
        }
        uint32_t repeat = NewNode(ENode::Repeat);
        m_Nodes[repeat].m_uMin = min;
        m_Nodes[repeat].m_uMax = max;
        m_Nodes[repeat].m_Children.push_back(atom);
        // The Repeat node takes the atom's place in the concatenation; a second quantifier, as in
        // "a**", then reaches ParseAtom and fails with "nothing to repeat".
        atom = repeat;
        return true;
    }

    std::string_view m_Pattern;
    std::vector<SNode>& m_Nodes;
    std::vector<SClass>& m_Classes;
    // Errors leave m_uPos at the failing byte, which Fail reports.
    size_t m_uPos = 0;
    uint32_t m_uGroups = 0;
    std::string m_strError;
};

// Instruction counts saturate just above the bound so that nested counted repetitions cannot overflow.
uint64_t Saturate(uint64_t value)
{
    return std::min<uint64_t>(value, CRegexp::kMaxProgramSize + 1);
}

// Counts the instructions the tree would take as a flat program: one per leaf, two more per
// capturing group, and for a repetition the body once per required count plus a body and a split
// per optional one.
uint64_t ProgramSize(const std::vector<SNode>& nodes, uint32_t index)
{
    const SNode& node = nodes[index];
    uint64_t total = 0;
    switch (node.m_Kind)
    {
    case ENode::Concat:
        for (uint32_t child : node.m_Children)
        {
            total = Saturate(total + ProgramSize(nodes, child));
        }
        return total;
    case ENode::Alternation:
        // Each branch but the last adds a split and a jump.
        for (uint32_t child : node.m_Children)
        {
            total = Saturate(total + ProgramSize(nodes, child));
        }
        // Example: "a|b|c" counts 3 + 2 * 2 = 7.
        return Saturate(total + 2 * (node.m_Children.size() - 1));
    case ENode::Group:
        return Saturate(ProgramSize(nodes, node.m_Children[0]) + (node.m_uCapture != 0 ? 2 : 0));
    case ENode::Repeat:
    {
        // Example: "a{2,4}" gives 1 * 2 + 2 * 2 = 6, and "a{3,}" gives 3 + 1 + 2 = 6.
        uint64_t body = ProgramSize(nodes, node.m_Children[0]);
        if (node.m_uMax == kUnbounded)
        {
            return Saturate(body * node.m_uMin + body + 2);
        }
        return Saturate(body * node.m_uMin + (body + 1) * (node.m_uMax - node.m_uMin));
    }
    default:
        // Each leaf, Balanced included, counts as one instruction.
        return 1;
    }
}

// Thrown inside a run when its step budget or the C++ stack runs out.
struct SLimitHit
{
};

// One run of a compiled pattern over a text. Node(n, pos) matches node n alone at pos and returns where it ends
// (-1: no match); Rest(n, pos) tells whether everything after node n matches from pos. Both are pure functions of
// their arguments (captures aside), so Rest, which quantifiers call after every repetition, is memoised, and so is
// where an unbounded repetition ends from each position it passes.
class CMatcher
{
public:
    // Holds references to the compiled vectors and a view of the text, so it must not outlive
    // them; Run keeps it local to one call.
    CMatcher(const std::vector<SNode>& nodes, uint32_t root, const std::vector<SClass>& classes, std::string_view text,
             bool wholeText, uint64_t stepLimit)
        : m_Nodes(nodes), m_uRoot(root), m_Classes(classes), m_Text(text), m_bWholeText(wholeText),
          m_uStepLimit(stepLimit), m_Memos(nodes.size())
    {
    }

    // The match starting exactly at pos, with the captures written to slots; false when there is none there.
    bool MatchAt(size_t pos, std::vector<int64_t>& slots, bool capture)
    {
        // Unmatched groups stay at -1; slots 0 and 1 are written only on success.
        std::fill(slots.begin(), slots.end(), -1);
        m_pSlots = &slots;
        // m_pSlots points at the caller's vector for this call; Group nodes write through it.
        int64_t end = Node(m_uRoot, static_cast<int64_t>(pos), capture);
        if (end < 0 || !EndOk(end))
        {
            return false;
        }
        slots[0] = static_cast<int64_t>(pos);
        slots[1] = end;
        return true;
    }

private:
    // Bounds the memo tables; past it, answers are recomputed (the step budget still bounds the time).
    static constexpr size_t kMaxMemoBytes = 32u << 20;

    // Per repetition node, one entry per text position: Rest answers (0 unknown, 1 no, 2 yes) and where the
    // repetition ends from there (0 unknown, 1 no match, else end + 2).
    struct SMemo
    {
        std::vector<uint8_t> m_Rest;
        std::vector<uint32_t> m_Tail;
    };

    // The table of node index, allocated on first use while the budget allows; null otherwise.
    template <class T> T* MemoRow(std::vector<T>& row)
    {
        // One entry per position from 0 to the text size, the end position included.
        size_t entries = m_Text.size() + 1;
        if (row.empty())
        {
            size_t bytes = entries * sizeof(T);
            // Ends are stored as end + 2 in 32 bits, so texts this long get no rows; example: a
            // 1000-byte text costs 1001 * 4 = 4004 bytes per tail row, and rows stop once the
            // total would pass 32 MiB.
            if (m_Text.size() >= 0x7FFFFFFF || m_uMemoBytes + bytes > kMaxMemoBytes)
            {
                return nullptr;
            }
            m_uMemoBytes += bytes;
            // A row once made lasts for the matcher's lifetime and is shared by both MatchAt
            // passes and every start position.
            row.assign(entries, 0);
        }
        return row.data();
    }

    void Step()
    {
        // Each node visit costs one step; going over the limit or StackNearlyFull reporting true
        // unwinds the whole run with SLimitHit.
        if (++m_uSteps > m_uStepLimit || StackNearlyFull())
        {
            throw SLimitHit{};
        }
    }

    bool EndOk(int64_t pos) const { return !m_bWholeText || pos == static_cast<int64_t>(m_Text.size()); }

    bool IsWordAt(int64_t pos) const
    {
        // Positions outside the text count as non-word, so a word byte at either end of the text
        // forms a boundary.
        return pos >= 0 && pos < static_cast<int64_t>(m_Text.size()) && IsWordChar(static_cast<uint8_t>(m_Text[pos]));
    }

    int64_t Leaf(const SInstruction& inst, int64_t pos)
    {
        auto size = static_cast<int64_t>(m_Text.size());
        switch (inst.m_Op)
        {
        case EOp::LineStart:
            // ^ and $ anchor to the start and end of the whole text only, not to line breaks.
            return pos == 0 ? pos : -1;
        case EOp::LineEnd:
            return pos == size ? pos : -1;
        case EOp::WordBoundary:
            return IsWordAt(pos - 1) != IsWordAt(pos) ? pos : -1;
        case EOp::NotWordBoundary:
            return IsWordAt(pos - 1) == IsWordAt(pos) ? pos : -1;
        case EOp::Balanced:
            return Balanced(inst, pos);
        default:
            break;
        }
        // The remaining ops consume one byte and fail at the end of the text.
        if (pos >= size)
        {
            return -1;
        }
        auto c = static_cast<uint8_t>(m_Text[pos]);
        switch (inst.m_Op)
        {
        case EOp::Char:
            return c == inst.m_uChar ? pos + 1 : -1;
        case EOp::Class:
            return m_Classes[inst.m_uArg].Has(c) ? pos + 1 : -1;
        default:
            // Only Any reaches here, and it matches every byte, newline included.
            return pos + 1;
        }
    }

    // From an opening byte to the closing byte that balances it.
    int64_t Balanced(const SInstruction& inst, int64_t pos)
    {
        auto size = static_cast<int64_t>(m_Text.size());
        if (pos >= size || static_cast<uint8_t>(m_Text[pos]) != inst.m_uChar)
        {
            return -1;
        }
        // Opener and closer are counted by byte value, and the closer is tested first, so if both
        // are the same byte the next one closes; example: with \m() on "(a(b))c" from 0 the depth
        // goes 1, 2, 1, 0 and the match ends at 6.
        int64_t depth = 1;
        for (int64_t i = pos + 1; i < size; ++i)
        {
            auto c = static_cast<uint8_t>(m_Text[i]);
            if (c == inst.m_uArg)
            {
                if (--depth == 0)
                {
                    return i + 1;
                }
            }
            else if (c == inst.m_uChar)
            {
                ++depth;
            }
            // The scan costs a step every 256 bytes, so a long unclosed run still draws on the
            // budget.
            if ((i & 255) == 0)
            {
                Step();
            }
        }
        return -1;
    }

    // Returns one end per call, so no caller can backtrack into a subtree for a different end.
    int64_t Node(uint32_t index, int64_t pos, bool capture)
    {
        Step();
        const SNode& node = m_Nodes[index];
        switch (node.m_Kind)
        {
        case ENode::Leaf:
            return Leaf(node.m_Leaf, pos);
        case ENode::Concat:
            for (uint32_t child : node.m_Children)
            {
                // Concat threads the position through its children, taking each child's single
                // answer as final.
                pos = Node(child, pos, capture);
                if (pos < 0)
                {
                    return -1;
                }
            }
            return pos;
        case ENode::Alternation:
            // The first branch that matches is taken for good.
            for (uint32_t child : node.m_Children)
            {
                // Captures written by a failing branch are undone before the next branch is tried;
                // m_bCaptures skips that copying when the branch holds no capturing group.
                int64_t end = Guarded(child, pos, capture && node.m_bCaptures);
                if (end >= 0)
                {
                    return end;
                }
            }
            return -1;
        case ENode::Group:
        {
            int64_t end = Node(node.m_Children[0], pos, capture);
            // A repeated group keeps the span of its last successful visit.
            if (end >= 0 && capture && node.m_uCapture != 0)
            {
                (*m_pSlots)[node.m_uCapture * 2] = pos;
                (*m_pSlots)[node.m_uCapture * 2 + 1] = end;
            }
            return end;
        }
        case ENode::Repeat:
            return Repeat(index, node, pos, capture);
        }
        return -1;
    }

    // Node with the captures it wrote undone when it fails.
    int64_t Guarded(uint32_t index, int64_t pos, bool captureInside)
    {
        if (!captureInside)
        {
            return Node(index, pos, false);
        }
        // The slot vector is copied whole, which is why this is skipped for subtrees without
        // capturing groups.
        std::vector<int64_t> saved = *m_pSlots;
        int64_t end = Node(index, pos, true);
        if (end < 0)
        {
            *m_pSlots = std::move(saved);
        }
        return end;
    }

    int64_t Repeat(uint32_t index, const SNode& node, int64_t pos, bool capture)
    {
        // Once the minimum is met, each further iteration is followed by a check whether the rest
        // of the pattern matches from there, and the loop stops at the first yes; when the rest
        // can match empty, no check is made and it runs as far as it can. Example: "a*b" on "aab"
        // stops after two a's, where b follows.
        bool captures = capture && node.m_bCaptures;
        // Once the minimum is met under an unbounded maximum, where the repetition ends depends only on the
        // position reached: every position passed on the way shares the answer, which is remembered.
        uint32_t* memo = node.m_uMax == kUnbounded && !captures ? MemoRow(m_Memos[index].m_Tail) : nullptr;
        // Filled only when memo is on, with the positions this call passes.
        std::vector<int64_t> passed;
        uint32_t count = 0;
        int64_t result = -1;
        while (count < node.m_uMax)
        {
            // Positions are recorded only once the minimum is met, since before that the answer
            // also depends on the count.
            if (memo && count >= node.m_uMin)
            {
                if (memo[pos] != 0)
                {
                    // Stored as end + 2, so 1 decodes to -1 (no match) and 0 stays free for
                    // unknown.
                    result = static_cast<int64_t>(memo[pos]) - 2;
                    break;
                }
                passed.push_back(pos);
            }
            int64_t end = Guarded(node.m_Children[0], pos, captures);
            if (end < 0)
            {
                break;
            }
            ++count;
            if (end == pos)
            {
                // An empty repetition would repeat for ever; any missing minimum is met by more empty ones.
                count = std::max(count, node.m_uMin);
                break;
            }
            pos = end;
            if (count >= node.m_uMin && !node.m_bRestNullable && Rest(index, pos))
            {
                break;
            }
        }
        if (result < 0)
        {
            // Falling short of the minimum fails the whole repetition; fewer iterations are not
            // retried.
            result = count >= node.m_uMin ? pos : -1;
        }
        // Every position this call passed shares the final result, so a later call reaching any of
        // them stops at once.
        for (int64_t at : passed)
        {
            memo[at] = static_cast<uint32_t>(result + 2);
        }
        return result;
    }

    bool Rest(uint32_t index, int64_t pos)
    {
        // Rest is called only from Repeat with the repetition's own index, so the row belongs to
        // that node.
        uint8_t* memo = MemoRow(m_Memos[index].m_Rest);
        if (memo && memo[pos] != 0)
        {
            return memo[pos] == 2;
        }
        bool result = RestUncached(index, pos);
        if (memo)
        {
            memo[pos] = result ? 2 : 1;
        }
        return result;
    }

    bool RestUncached(uint32_t index, int64_t pos)
    {
        // Walks outward: from a node to its next sibling in a Concat, matching each in turn, and
        // from a last child up to its parent; reaching the root leaves only the end check.
        for (;;)
        {
            if (index == m_uRoot)
            {
                return EndOk(pos);
            }
            const SNode& node = m_Nodes[index];
            if (node.m_uNext == CRegexp::kNone)
            {
                index = node.m_uParent;
                continue;
            }
            index = node.m_uNext;
            // Each follower is matched as one Node call with captures off.
            pos = Node(index, pos, false);
            if (pos < 0)
            {
                return false;
            }
        }
    }

    const std::vector<SNode>& m_Nodes;
    uint32_t m_uRoot;
    const std::vector<SClass>& m_Classes;
    std::string_view m_Text;
    bool m_bWholeText;
    uint64_t m_uStepLimit;
    uint64_t m_uSteps = 0;
    std::vector<int64_t>* m_pSlots = nullptr;
    // One memo pair per node index, though only Repeat nodes fill theirs.
    std::vector<SMemo> m_Memos;
    size_t m_uMemoBytes = 0;
};

} // namespace

bool CRegexp::Compile(std::string_view pattern)
{
    // Everything is reset first, so a failed compile leaves no nodes of an earlier pattern.
    m_Nodes.clear();
    m_Classes.clear();
    m_uGroups = 0;
    m_iFirstByte = -1;
    m_strError.clear();
    if (pattern.size() > kMaxPatternLength)
    {
        m_strError = "regexp: pattern too long";
        return false;
    }
    std::vector<SNode> nodes;
    // Classes go straight into m_Classes while nodes build in a local vector moved in only on
    // success, which is why each failure path clears m_Classes.
    CParser parser(pattern, nodes, m_Classes);
    uint32_t root = 0;
    if (!parser.Parse(root))
    {
        m_strError = parser.GetError();
        m_Classes.clear();
        return false;
    }
    // The size the pattern would have written out in full bounds what counted repetitions may multiply.
    if (ProgramSize(nodes, root) + 3 > kMaxProgramSize)
    {
        m_strError = "regexp: expression too large";
        m_Classes.clear();
        return false;
    }
    m_uGroups = parser.GetGroups();
    m_Nodes = std::move(nodes);
    m_uRoot = root;
    // Order matters: Link sets the parents and siblings that Rest walks, and Nullable must run
    // before MarkRestNullable reads each node's m_bNullable.
    Link(root, kNone);
    Nullable(root);
    MarkRestNullable(root, true);
    const SNode& top = m_Nodes[root];
    // The first-byte shortcut needs a literal byte first in a top-level Concat: "ab" gets 'a',
    // while "ab|c" (an Alternation) and "a*b" (a Repeat first) get none.
    if (top.m_Kind == ENode::Concat && !top.m_Children.empty())
    {
        const SNode& first = m_Nodes[top.m_Children[0]];
        if (first.m_Kind == ENode::Leaf && first.m_Leaf.m_Op == EOp::Char)
        {
            m_iFirstByte = first.m_Leaf.m_uChar;
        }
    }
    return true;
}

// Fills the parent and next-sibling links below node, and which nodes hold capturing groups (patterns are nested at
// most kMaxNesting groups deep, so the recursion is bounded).
void CRegexp::Link(uint32_t node, uint32_t parent)
{
    SNode& n = m_Nodes[node];
    n.m_uParent = parent;
    n.m_uNext = kNone;
    // Starts true only for a capturing group and is then or-ed up from children, so it marks each
    // node with a capturing group at or below it.
    n.m_bCaptures = n.m_Kind == ENode::Group && n.m_uCapture != 0;
    std::vector<uint32_t> children = n.m_Children;
    for (size_t i = 0; i < children.size(); ++i)
    {
        Link(children[i], node);
        if (m_Nodes[node].m_Kind == ENode::Concat && i + 1 < children.size())
        {
            // Only Concat children get a next sibling; the last one, and every child of other
            // kinds, keeps kNone and so continues at its parent in Rest.
            m_Nodes[children[i]].m_uNext = children[i + 1];
        }
        m_Nodes[node].m_bCaptures |= m_Nodes[children[i]].m_bCaptures;
    }
}

bool CRegexp::Nullable(uint32_t node)
{
    SNode& n = m_Nodes[node];
    bool any = false;
    bool all = true;
    for (uint32_t child : std::vector<uint32_t>(n.m_Children))
    {
        bool nullable = Nullable(child);
        any |= nullable;
        all &= nullable;
    }
    SNode& self = m_Nodes[node];
    switch (self.m_Kind)
    {
    case ENode::Leaf:
        // Zero-width assertions are nullable; every other leaf consumes at least one byte.
        self.m_bNullable = self.m_Leaf.m_Op == EOp::LineStart || self.m_Leaf.m_Op == EOp::LineEnd ||
                           self.m_Leaf.m_Op == EOp::WordBoundary || self.m_Leaf.m_Op == EOp::NotWordBoundary;
        break;
    case ENode::Alternation:
        self.m_bNullable = any;
        break;
    case ENode::Repeat:
        // A repetition is nullable if it may run zero times or its body is nullable.
        self.m_bNullable = self.m_uMin == 0 || all;
        break;
    default:
        // Concat and Group are nullable only if every child is, which an empty Concat trivially
        // is.
        self.m_bNullable = all;
        break;
    }
    return self.m_bNullable;
}

// Whether what follows each node can match the empty string, from the root down.
void CRegexp::MarkRestNullable(uint32_t node, bool restNullable)
{
    m_Nodes[node].m_bRestNullable = restNullable;
    std::vector<uint32_t> children = m_Nodes[node].m_Children;
    bool concat = m_Nodes[node].m_Kind == ENode::Concat;
    bool after = restNullable;
    // Walks children last to first so after tracks whether every later sibling can match empty;
    // example: in "ab?c", b? gets false because c follows, while c inherits the root's true.
    for (size_t i = children.size(); i-- > 0;)
    {
        MarkRestNullable(children[i], concat ? after : restNullable);
        if (concat)
        {
            after = after && m_Nodes[children[i]].m_bNullable;
        }
    }
}

ERegexpResult CRegexp::Run(std::string_view text, size_t start, bool wholeText, std::vector<int64_t>& slots) const
{
    // A start past the end gives NoMatch; a start equal to the size still tries the empty
    // position.
    if (!IsCompiled() || start > text.size())
    {
        return ERegexpResult::NoMatch;
    }
    // One matcher serves every start position, so memo rows built at one start are reused at the
    // next.
    CMatcher matcher(m_Nodes, m_uRoot, m_Classes, text, wholeText, m_uStepLimit);
    try
    {
        for (size_t pos = start; pos <= text.size(); ++pos)
        {
            // Skipped in whole-text mode, where only the start position is tried.
            if (m_iFirstByte >= 0 && !wholeText)
            {
                // Every match begins with this byte: skip to its next occurrence.
                const void* found =
                    pos < text.size() ? std::memchr(text.data() + pos, m_iFirstByte, text.size() - pos) : nullptr;
                if (found == nullptr)
                {
                    break;
                }
                // If the match then fails at this byte, the loop's increment moves past it before
                // the next search.
                pos = static_cast<size_t>(static_cast<const char*>(found) - text.data());
            }
            // Group spans are written in a second run, once the match is found: the search itself then makes
            // full use of the memo.
            if (matcher.MatchAt(pos, slots, false))
            {
                if (slots.size() > 2)
                {
                    // The same start is run again with captures on to fill the group slots.
                    matcher.MatchAt(pos, slots, true);
                }
                return ERegexpResult::Match;
            }
            if (wholeText)
            {
                break;
            }
        }
    }
    catch (const SLimitHit&)
    {
        // Hitting the limit reports LimitExceeded with every slot cleared, distinct from NoMatch.
        std::fill(slots.begin(), slots.end(), -1);
        return ERegexpResult::LimitExceeded;
    }
    std::fill(slots.begin(), slots.end(), -1);
    return ERegexpResult::NoMatch;
}

ERegexpResult CRegexp::Match(std::string_view text) const
{
    // Match anchors at 0 and requires the match to reach the end of the text.
    std::vector<int64_t> slots(2, -1);
    return Run(text, 0, true, slots);
}

ERegexpResult CRegexp::Search(std::string_view text, size_t start, RegexpMatch& match) const
{
    std::vector<int64_t> slots(2, -1);
    ERegexpResult result = Run(text, start, false, slots);
    // A non-match resets match to its default value.
    match = result == ERegexpResult::Match ? RegexpMatch{slots[0], slots[1]} : RegexpMatch{};
    return result;
}

ERegexpResult CRegexp::Capture(std::string_view text, size_t start, std::vector<RegexpMatch>& captures) const
{
    // Slot pair 0 holds the whole match and pair n the n-th capturing group; unmatched groups stay
    // at -1.
    std::vector<int64_t> slots(GetSubExpCount() * 2, -1);
    ERegexpResult result = Run(text, start, false, slots);
    // captures is emptied even when there is no match.
    captures.clear();
    if (result != ERegexpResult::Match)
    {
        return result;
    }
    for (size_t i = 0; i < GetSubExpCount(); ++i)
    {
        captures.push_back(RegexpMatch{slots[i * 2], slots[i * 2 + 1]});
    }
    return result;
}

} // namespace Sq
