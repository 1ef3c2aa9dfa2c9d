// The regexp class: each case is [pattern, subject]; match() is whole-text, capture() gives every group's span.
function spans(r, s) {
    local c = r.capture(s);
    if (c == null) return "none";
    local out = "";
    foreach (i, g in c) out += (i ? " " : "") + g.begin + ":" + g.end + "=" + (g.begin < 0 ? "-" : s.slice(g.begin, g.end));
    return out;
}
local cases = [
    ["abc", "abc"], ["abc", "xabcx"], ["a.c", "a-c"], ["^ab", "abab"], ["ab$", "abab"], ["a|b|c", "zzc"],
    ["a*", "aaab"], ["a+b", "caaab"], ["colou?r", "color"], ["a{2}", "aaaa"], ["a{2,}", "aaaab"],
    ["a{1,2}b", "aaab"], ["(a)(b)?", "ac"], ["(?:ab)+", "ababx"], ["(\\w+)@(\\w+)", "mail joe@site now"],
    ["[a-c]+", "xxabcabd"], ["[^0-9]+", "12ab34"], ["\\d+", "ab123cd"], ["\\s\\S", "a b"], ["\\bword\\b", "a word!"],
    ["\\Bor\\B", "word"], ["[\\d_]+", "x_1_2y"], ["\\x+", "zz0fAq"], ["\\a+", "12abc"], ["\\l\\u", "aBc"],
    ["\\p", "ab,c"], ["\\.", "a.b"], ["(a|ab)(c|bcd)", "abcd"], ["a.*b", "aXbYb"],
    ["\\t", "a\tb"], ["", "abc"], ["x", ""],
];
foreach (c in cases) {
    local r = regexp(c[0]);
    print(c[0] + " ~ \"" + escape(c[1]) + "\": match=" + r.match(c[1]) + " groups=" + r.subexpcount() + " " +
        spans(r, c[1]) + "\n");
}
// search() with a start offset walks through every occurrence.
local r = regexp("\\d+");
local s = "a1b22c333";
local pos = 0;
local found = [];
for (local m = r.search(s); m != null; m = r.search(s, m.end)) found.append(s.slice(m.begin, m.end));
print(found.len() + ": " + found[0] + " " + found[1] + " " + found[2] + "\n");
print((r.search(s, s.len()) == null) + "\n");
foreach (bad in ["(", "a)", "[a", "a{2", "*a", "a{3,1}", "\\", "a**"]) {
    try { regexp(bad); print("compiled: " + bad + "\n"); } catch (e) print(bad + " -> " + e + "\n");
}
try { r.search(s, -1); } catch (e) print(e + "\n");
try { r.search(s, 100); } catch (e) print(e + "\n");
try { regexp.instance().match("x"); } catch (e) print(e + "\n");
print(typeof r + "\n");
// The matcher scripts are written against: no decision is taken back, and \m matches a balanced span.
local semantics = [
    ["a.*c search abcbc", @() regexp("a.*c").search("abcbc").end],
    ["(a|ab)c match abc", @() regexp("(a|ab)c").match("abc")],
    ["(ab|a)c match abc", @() regexp("(ab|a)c").match("abc")],
    ["a?a match a", @() regexp("a?a").match("a")],
    ["a+ search caaab", @() regexp("a+").search("caaab").end],
    ["balanced", function() { local m = regexp(@"\m()").search("x (a (b) c) y"); return m.begin + " " + m.end; }],
    ["unbalanced", @() regexp(@"\m()").search("x (a (b c y")],
    ["group that took no part", function() { local c = regexp("(a)(b)?").capture("a"); return c[2].begin + " " + c[2].end; }],
];
foreach (c in semantics) print(c[0] + ": " + c[1]() + "\n");
// Patterns that backtracking engines take exponential time on stay fast.
print(regexp("(a*)*b").match("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa") + "\n");
