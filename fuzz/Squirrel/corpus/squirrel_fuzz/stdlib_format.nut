// format(): each case is [format, arguments...]; the result is printed between bars.
local cases = [
    ["%d", 42], ["%i", -7], ["%5d", 42], ["%-5d", 42], ["%05d", -42], ["%+d", 5], ["% d", 5],
    ["%o", 8], ["%#o", 8], ["%u", 3000000000], ["%x", 255], ["%X", 255], ["%#x", 255], ["%08X", 48879],
    ["%d", 9223372036854775807], ["%d", -9223372036854775807 - 1], ["%x", -1],
    ["%c", 65], ["%c", 'z'], ["%s", "text"], ["%10s", "right"], ["%-10s", "left"], ["%.2s", "truncate"],
    ["%f", 1.5], ["%.3f", 3.14159], ["%10.2f", -2.5], ["%-10.1f", 2.25], ["%+.1f", 2.0], ["%e", 12345.678],
    ["%.2E", 0.000123], ["%g", 0.0001], ["%g", 1e20], ["%G", 1e-10], ["%#g", 1.0], ["%f", 7],
    ["%d", 2.9], ["%d%%", 50], ["%s=%d, %s=%.1f", "a", 1, "b", 2.5], ["no conversions"], [""],
];
foreach (c in cases) {
    print("|" + format.acall([this].extend(c)) + "|\n");
}
// Errors: wrong kinds, missing values, malformed directives, bounds on width and precision.
local bad = [
    ["%d", "x"], ["%s", 1], ["%f", "x"], ["%d"], ["%s %s", "one"], ["%q", 1], ["%", 1],
    ["%1000d", 1], ["%.1000f", 1.0], ["%*d", 5, 1],
];
foreach (c in bad) {
    try {
        format.acall([this].extend(c));
        print("no error for " + c[0] + "\n");
    } catch (e) {
        print(c[0] + " -> " + e + "\n");
    }
}
try { format(); } catch (e) print("no format -> " + e + "\n");
try { format(1); } catch (e) print("integer format -> " + e + "\n");
