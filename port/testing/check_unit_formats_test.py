#!/usr/bin/env python3
"""The format check of the unit programs fails on every format port's printf
cannot print, and on none it can."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_unit_formats import problems_in  # noqa: E402


def problems(source):
    return problems_in("t.cpp", source)


class FormatsPortPrints(unittest.TestCase):
    def test_every_conversion_port_knows_passes(self):
        for call in [
            r'std::printf("plain line\n");',
            r'std::printf("%d %i %u %x %X %c %s %%\n", 1, 2, 3u, 4u, 5u, 6, "s");',
            r'std::printf("* error(%02X)\n", c);',
            r'printf("[%5d] [%-5d] [%05d] [%-4s] [%4s]\n", 1, 2, 3, "a", "b");',
            r'printf("%ld %lu %lx %lX %li\n", 1L, 2ul, 3ul, 4ul, 5L);',
            r'std::fprintf(out, "command : glowsign %s \"", point);',
            # Both branches of ?: and adjacent literals are formats.
            'std::fprintf(\n    out, ok ? "led output : OK<BR>" : "led output : NG<BR>");',
            r'std::printf("%s" "%d\n", "a", 1);',
        ]:
            with self.subTest(call=call):
                self.assertEqual(problems(call), [])

    def test_a_conversion_port_does_not_know_fails(self):
        for call, conversion in [
            (r'std::printf("%f\n", 1.0);', "%f"),
            (r'std::printf("%.2s\n", "abc");', "%.2s"),  # no precision
            (r'std::printf("%zu\n", size);', "%zu"),
            (r'std::printf("%p\n", pointer);', "%p"),
            (r'std::printf("%hhx\n", byte);', "%hhx"),
            (r'std::printf("%lld\n", big);', "%lld"),
            (r'std::printf("%+d\n", 1);', "%+d"),
            (r'std::printf("%#x\n", 1u);', "%#x"),
            (r'std::printf("%*d\n", 3, 1);', "%*d"),
            (r'std::printf("%ls\n", wide);', "%ls"),
            (r'std::printf("%5%\n");', "%5%"),
            (r'std::printf("ends in %");', "%"),
            (r'std::fprintf(out, "%e\n", 1.0);', "%e"),
            ('std::fprintf(\n    out, ok ? "fine %d" : "bad %g", 1);', "%g"),
        ]:
            with self.subTest(call=call):
                found = problems(call)
                self.assertEqual(len(found), 1, found)
                self.assertIn(repr(conversion), found[0])

    def test_a_format_that_is_no_literal_fails(self):
        found = problems("const char* f = pick();\nstd::printf(f, 1);")
        self.assertEqual(len(found), 1)
        self.assertIn("t.cpp:2: printf format is not a literal", found[0])

    def test_text_that_is_no_call_is_left_alone(self):
        for source in [
            '// std::printf("%f") in a comment\n',
            '/* fprintf(out, "%p") */\n',
            'const char* note = "printf(\\"%f\\")";\n',
            "int printf(const char* format, ...);\n",  # a declaration
            'stream.printf("%f", 1.0);\n',  # a member of something else
        ]:
            with self.subTest(source=source):
                self.assertEqual(problems(source), [])

    def test_the_line_of_a_bad_format_is_named(self):
        found = problems('\n\n// one\nint x;\nstd::printf("%f", 1.0);\n')
        self.assertTrue(found[0].startswith("t.cpp:5: "), found)


if __name__ == "__main__":
    unittest.main()
