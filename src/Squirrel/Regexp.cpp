#include "Regexp.h"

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
    return c == ' ' || (c >= '\t' && c <= '\r');
}
bool IsHexDigit(uint8_t c)
{
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool IsControl(uint8_t c)
{
    return c < 32 || c == 127;
}
bool IsPunctuation(uint8_t c)
{
    return c > 32 && c < 127 && !IsLetter(c) && !IsDigit(c);
}

using CharPredicate = bool (*)(uint8_t);

// The predicate behind a class escape such as \d; upper-case letters other than \u negate. Null for other letters.
CharPredicate NamedClass(char letter, bool& negate)
{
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
        return IsPunctuation;
    }
}

void AddPredicate(SClass& set, CharPredicate predicate, bool negate)
{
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
        return -1;
    }
}

enum class ENode : uint8_t
{
    // One instruction: a byte, a class, '.', or an assertion.
    Leaf,
    Concat,
    Alternation,
    Group,
    Repeat,
};

struct SNode
{
    ENode m_Kind = ENode::Concat;
    SInstruction m_Leaf;
    // Capture number; 0 for a non-capturing group.
    uint32_t m_uCapture = 0;
    uint32_t m_uMin = 0;
    uint32_t m_uMax = 0;
    std::vector<uint32_t> m_Children;
};

bool IsAssertion(const SNode& node)
{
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
    CParser(std::string_view pattern, std::vector<SNode>& nodes, std::vector<SClass>& classes)
        : m_Pattern(pattern), m_Nodes(nodes), m_Classes(classes)
    {
    }

    bool Parse(uint32_t& root)
    {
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
        m_strError = std::string("regexp: ") + message + " at offset " + std::to_string(m_uPos);
        return false;
    }

    bool AtEnd() const { return m_uPos >= m_Pattern.size(); }
    char Peek() const { return m_Pattern[m_uPos]; }

    uint32_t NewNode(ENode kind)
    {
        m_Nodes.push_back(SNode{});
        m_Nodes.back().m_Kind = kind;
        return static_cast<uint32_t>(m_Nodes.size() - 1);
    }

    uint32_t NewLeaf(EOp op, uint8_t c = 0, uint32_t arg = 0)
    {
        uint32_t node = NewNode(ENode::Leaf);
        m_Nodes[node].m_Leaf = SInstruction{op, c, arg, 0};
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
        default:
            out = NewCharNode(static_cast<uint8_t>(c));
            break;
        }
        ++m_uPos;
        return true;
    }

    bool ParseGroup(size_t depth, uint32_t& out)
    {
        if (depth + 1 > CRegexp::kMaxNesting)
        {
            return Fail("groups nested too deeply");
        }
        ++m_uPos;
        uint32_t capture = 0;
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
            capture = ++m_uGroups;
        }
        uint32_t body = 0;
        if (!ParseAlternation(depth + 1, body))
        {
            return false;
        }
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
        bool negate = false;
        if (CharPredicate predicate = NamedClass(letter, negate))
        {
            SClass set;
            AddPredicate(set, predicate, negate);
            out = NewClassNode(set);
            return true;
        }
        int control = ControlEscape(letter);
        out = NewCharNode(static_cast<uint8_t>(control >= 0 ? control : letter));
        return true;
    }

    // One member of a bracket class: either a single byte (set to 'single') or a named class added to 'set'.
    bool ParseClassItem(SClass& set, int& single)
    {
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
            if (!ParseClassItem(set, low) || !ParseClassRange(set, low))
            {
                return false;
            }
        }
        ++m_uPos;
        if (negate)
        {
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
            return Fail("invalid range");
        }
        if (!ParseClassItem(set, high))
        {
            return false;
        }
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
        max = min;
        if (!AtEnd() && Peek() == ',')
        {
            ++m_uPos;
            max = kUnbounded;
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
        if (IsAssertion(m_Nodes[atom]))
        {
            return Fail("nothing to repeat");
        }
        uint32_t repeat = NewNode(ENode::Repeat);
        m_Nodes[repeat].m_uMin = min;
        m_Nodes[repeat].m_uMax = max;
        m_Nodes[repeat].m_Children.push_back(atom);
        atom = repeat;
        return true;
    }

    std::string_view m_Pattern;
    std::vector<SNode>& m_Nodes;
    std::vector<SClass>& m_Classes;
    size_t m_uPos = 0;
    uint32_t m_uGroups = 0;
    std::string m_strError;
};

// Instruction counts saturate just above the bound so that nested counted repetitions cannot overflow.
uint64_t Saturate(uint64_t value)
{
    return std::min<uint64_t>(value, CRegexp::kMaxProgramSize + 1);
}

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
        return Saturate(total + 2 * (node.m_Children.size() - 1));
    case ENode::Group:
        return Saturate(ProgramSize(nodes, node.m_Children[0]) + (node.m_uCapture != 0 ? 2 : 0));
    case ENode::Repeat:
    {
        uint64_t body = ProgramSize(nodes, node.m_Children[0]);
        if (node.m_uMax == kUnbounded)
        {
            return Saturate(body * node.m_uMin + body + 2);
        }
        return Saturate(body * node.m_uMin + (body + 1) * (node.m_uMax - node.m_uMin));
    }
    default:
        return 1;
    }
}

class CEmitter
{
public:
    CEmitter(const std::vector<SNode>& nodes, std::vector<SInstruction>& program) : m_Nodes(nodes), m_Program(program)
    {
    }

    void Emit(uint32_t index)
    {
        const SNode& node = m_Nodes[index];
        switch (node.m_Kind)
        {
        case ENode::Leaf:
            m_Program.push_back(node.m_Leaf);
            break;
        case ENode::Concat:
            for (uint32_t child : node.m_Children)
            {
                Emit(child);
            }
            break;
        case ENode::Alternation:
            EmitAlternation(node);
            break;
        case ENode::Group:
            EmitGroup(node);
            break;
        case ENode::Repeat:
            EmitRepeat(node);
            break;
        }
    }

    SInstruction& Add(EOp op)
    {
        m_Program.push_back(SInstruction{});
        m_Program.back().m_Op = op;
        return m_Program.back();
    }

private:
    uint32_t Here() const { return static_cast<uint32_t>(m_Program.size()); }

    // A split whose preferred branch is the next instruction; the other branch is patched later.
    uint32_t AddForwardSplit()
    {
        uint32_t at = Here();
        SInstruction& split = Add(EOp::Split);
        split.m_uArg = at + 1;
        return at;
    }

    void EmitAlternation(const SNode& node)
    {
        std::vector<uint32_t> jumps;
        for (size_t i = 0; i + 1 < node.m_Children.size(); ++i)
        {
            uint32_t split = AddForwardSplit();
            Emit(node.m_Children[i]);
            jumps.push_back(Here());
            Add(EOp::Jump);
            m_Program[split].m_uAlt = Here();
        }
        Emit(node.m_Children.back());
        for (uint32_t jump : jumps)
        {
            m_Program[jump].m_uArg = Here();
        }
    }

    void EmitGroup(const SNode& node)
    {
        if (node.m_uCapture == 0)
        {
            Emit(node.m_Children[0]);
            return;
        }
        Add(EOp::Save).m_uArg = node.m_uCapture * 2;
        Emit(node.m_Children[0]);
        Add(EOp::Save).m_uArg = node.m_uCapture * 2 + 1;
    }

    void EmitRepeat(const SNode& node)
    {
        uint32_t body = node.m_Children[0];
        for (uint32_t i = 0; i < node.m_uMin; ++i)
        {
            Emit(body);
        }
        if (node.m_uMax == kUnbounded)
        {
            uint32_t loop = AddForwardSplit();
            Emit(body);
            Add(EOp::Jump).m_uArg = loop;
            m_Program[loop].m_uAlt = Here();
            return;
        }
        std::vector<uint32_t> splits;
        for (uint32_t i = node.m_uMin; i < node.m_uMax; ++i)
        {
            splits.push_back(AddForwardSplit());
            Emit(body);
        }
        for (uint32_t split : splits)
        {
            m_Program[split].m_uAlt = Here();
        }
    }

    const std::vector<SNode>& m_Nodes;
    std::vector<SInstruction>& m_Program;
};

// Threads of one text position, in priority order, each with its own capture slots. A program counter is taken
// at most once per position, which is what bounds the work and makes empty loops terminate.
class CThreadList
{
public:
    CThreadList(size_t programSize, size_t slotCount) : m_Seen(programSize, 0), m_uSlotCount(slotCount) {}

    void Clear()
    {
        ++m_uGeneration;
        m_Pcs.clear();
        m_Slots.clear();
    }

    // True the first time pc is offered since the last Clear.
    bool Visit(uint32_t pc)
    {
        if (m_Seen[pc] == m_uGeneration)
        {
            return false;
        }
        m_Seen[pc] = m_uGeneration;
        return true;
    }

    void Add(uint32_t pc, const int64_t* slots)
    {
        m_Pcs.push_back(pc);
        m_Slots.insert(m_Slots.end(), slots, slots + m_uSlotCount);
    }

    size_t Size() const { return m_Pcs.size(); }
    uint32_t Pc(size_t i) const { return m_Pcs[i]; }
    const int64_t* Slots(size_t i) const { return m_Slots.data() + i * m_uSlotCount; }

private:
    std::vector<uint32_t> m_Seen;
    uint32_t m_uGeneration = 1;
    std::vector<uint32_t> m_Pcs;
    std::vector<int64_t> m_Slots;
    size_t m_uSlotCount;
};

class CPikeVM
{
public:
    CPikeVM(const std::vector<SInstruction>& program, const std::vector<SClass>& classes, std::string_view text,
            size_t slotCount, uint64_t stepLimit)
        : m_Program(program), m_Classes(classes), m_Text(text), m_Current(program.size(), slotCount),
          m_Next(program.size(), slotCount), m_Working(slotCount, -1), m_uStepLimit(stepLimit)
    {
    }

    ERegexpResult Run(size_t start, bool wholeText, int firstByte, std::vector<int64_t>& best)
    {
        bool matched = false;
        for (size_t pos = start;; ++pos)
        {
            if (!matched && (!wholeText || pos == start))
            {
                if (m_Current.Size() == 0 && firstByte >= 0 && !SkipTo(firstByte, pos))
                {
                    break;
                }
                std::fill(m_Working.begin(), m_Working.end(), -1);
                AddThread(m_Current, 0, pos);
            }
            if (m_Current.Size() == 0 && (matched || wholeText))
            {
                break;
            }
            if (!Step(pos, wholeText, matched, best))
            {
                return ERegexpResult::LimitExceeded;
            }
            std::swap(m_Current, m_Next);
            m_Next.Clear();
            if (pos >= m_Text.size())
            {
                break;
            }
        }
        return matched ? ERegexpResult::Match : ERegexpResult::NoMatch;
    }

private:
    // Moves pos to the next occurrence of the byte every match starts with; false when there is none.
    bool SkipTo(int firstByte, size_t& pos) const
    {
        if (pos >= m_Text.size())
        {
            return false;
        }
        const void* found = std::memchr(m_Text.data() + pos, firstByte, m_Text.size() - pos);
        if (found == nullptr)
        {
            return false;
        }
        pos = static_cast<size_t>(static_cast<const char*>(found) - m_Text.data());
        return true;
    }

    bool IsWordAt(size_t pos) const { return pos < m_Text.size() && IsWordChar(static_cast<uint8_t>(m_Text[pos])); }

    bool AtWordBoundary(size_t pos) const { return (pos > 0 && IsWordAt(pos - 1)) != IsWordAt(pos); }

    bool Consumes(const SInstruction& inst, size_t pos) const
    {
        if (pos >= m_Text.size())
        {
            return false;
        }
        uint8_t c = static_cast<uint8_t>(m_Text[pos]);
        switch (inst.m_Op)
        {
        case EOp::Char:
            return c == inst.m_uChar;
        case EOp::Class:
            return m_Classes[inst.m_uArg].Has(c);
        default:
            return true;
        }
    }

    bool Step(size_t pos, bool wholeText, bool& matched, std::vector<int64_t>& best)
    {
        for (size_t i = 0; i < m_Current.Size(); ++i)
        {
            ++m_uSteps;
            const SInstruction& inst = m_Program[m_Current.Pc(i)];
            const int64_t* slots = m_Current.Slots(i);
            if (inst.m_Op != EOp::Accept)
            {
                if (Consumes(inst, pos))
                {
                    std::copy(slots, slots + m_Working.size(), m_Working.begin());
                    AddThread(m_Next, m_Current.Pc(i) + 1, pos + 1);
                }
                continue;
            }
            if (wholeText && pos != m_Text.size())
            {
                continue;
            }
            // Every thread after this one has lower priority, so the match found here beats them.
            matched = true;
            best.assign(slots, slots + m_Working.size());
            break;
        }
        return m_uSteps <= m_uStepLimit;
    }

    struct SFrame
    {
        uint32_t m_uPc;
        // When m_bRestore is set, undo a capture write instead of exploring.
        bool m_bRestore;
        uint32_t m_uSlot;
        int64_t m_iOld;
    };

    // Follows the non-consuming instructions from pc with an explicit stack, in priority order, and adds the
    // consuming ones it reaches to the list with the captures of the path that reached them.
    void AddThread(CThreadList& list, uint32_t pc, size_t pos)
    {
        m_Stack.clear();
        m_Stack.push_back(SFrame{pc, false, 0, 0});
        while (!m_Stack.empty())
        {
            SFrame frame = m_Stack.back();
            m_Stack.pop_back();
            if (frame.m_bRestore)
            {
                m_Working[frame.m_uSlot] = frame.m_iOld;
                continue;
            }
            if (!list.Visit(frame.m_uPc))
            {
                continue;
            }
            ++m_uSteps;
            Follow(list, frame.m_uPc, pos);
        }
    }

    void Push(uint32_t pc) { m_Stack.push_back(SFrame{pc, false, 0, 0}); }

    void Follow(CThreadList& list, uint32_t pc, size_t pos)
    {
        const SInstruction& inst = m_Program[pc];
        switch (inst.m_Op)
        {
        case EOp::Jump:
            Push(inst.m_uArg);
            break;
        case EOp::Split:
            Push(inst.m_uAlt);
            Push(inst.m_uArg);
            break;
        case EOp::Save:
            if (inst.m_uArg < m_Working.size())
            {
                m_Stack.push_back(SFrame{0, true, inst.m_uArg, m_Working[inst.m_uArg]});
                m_Working[inst.m_uArg] = static_cast<int64_t>(pos);
            }
            Push(pc + 1);
            break;
        case EOp::LineStart:
            PushIf(pos == 0, pc + 1);
            break;
        case EOp::LineEnd:
            PushIf(pos == m_Text.size(), pc + 1);
            break;
        case EOp::WordBoundary:
            PushIf(AtWordBoundary(pos), pc + 1);
            break;
        case EOp::NotWordBoundary:
            PushIf(!AtWordBoundary(pos), pc + 1);
            break;
        default:
            list.Add(pc, m_Working.data());
            break;
        }
    }

    void PushIf(bool condition, uint32_t pc)
    {
        if (condition)
        {
            Push(pc);
        }
    }

    const std::vector<SInstruction>& m_Program;
    const std::vector<SClass>& m_Classes;
    std::string_view m_Text;
    CThreadList m_Current;
    CThreadList m_Next;
    std::vector<int64_t> m_Working;
    std::vector<SFrame> m_Stack;
    uint64_t m_uSteps = 0;
    uint64_t m_uStepLimit;
};

} // namespace

bool CRegexp::Compile(std::string_view pattern)
{
    m_Program.clear();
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
    CParser parser(pattern, nodes, m_Classes);
    uint32_t root = 0;
    if (!parser.Parse(root))
    {
        m_strError = parser.GetError();
        m_Classes.clear();
        return false;
    }
    // Save 0, the body, Save 1, Accept.
    if (ProgramSize(nodes, root) + 3 > kMaxProgramSize)
    {
        m_strError = "regexp: expression too large";
        m_Classes.clear();
        return false;
    }
    m_uGroups = parser.GetGroups();
    CEmitter emitter(nodes, m_Program);
    emitter.Add(EOp::Save).m_uArg = 0;
    emitter.Emit(root);
    emitter.Add(EOp::Save).m_uArg = 1;
    emitter.Add(EOp::Accept);
    if (m_Program[1].m_Op == EOp::Char)
    {
        m_iFirstByte = m_Program[1].m_uChar;
    }
    return true;
}

ERegexpResult CRegexp::Run(std::string_view text, size_t start, bool wholeText, std::vector<int64_t>& slots) const
{
    if (!IsCompiled() || start > text.size())
    {
        return ERegexpResult::NoMatch;
    }
    CPikeVM vm(m_Program, m_Classes, text, slots.size(), m_uStepLimit);
    return vm.Run(start, wholeText, wholeText ? -1 : m_iFirstByte, slots);
}

ERegexpResult CRegexp::Match(std::string_view text) const
{
    std::vector<int64_t> slots(2, -1);
    return Run(text, 0, true, slots);
}

ERegexpResult CRegexp::Search(std::string_view text, size_t start, RegexpMatch& match) const
{
    std::vector<int64_t> slots(2, -1);
    ERegexpResult result = Run(text, start, false, slots);
    match = result == ERegexpResult::Match ? RegexpMatch{slots[0], slots[1]} : RegexpMatch{};
    return result;
}

ERegexpResult CRegexp::Capture(std::string_view text, size_t start, std::vector<RegexpMatch>& captures) const
{
    std::vector<int64_t> slots(GetSubExpCount() * 2, -1);
    ERegexpResult result = Run(text, start, false, slots);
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
