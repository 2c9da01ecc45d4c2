/*
 * Checks of the unit build's C library, linked against it alone and run
 * under qemu-user (port/testing/run_unit_libc_check.sh). It prints every
 * formatted-output case and one line per failed check to stdout; the run
 * passes when stdout is byte for byte unit_libc_check.expected and the exit
 * status is 0. Edge cases are those the programs meet: CONTENT_LENGTH
 * parsing, the display command's formats, the form handler's search and
 * starting of the display command, the conversion's scratch copy.
 */
#include "port/unit_libc.h"

static int failures;

static void check(int ok, const char *what)
{
	if (!ok) {
		printf("FAIL %s\n", what);
		++failures;
	}
}

static int same(const char *a, const char *b)
{
	return strlen(a) == strlen(b) && memcmp(a, b, strlen(a)) == 0;
}

static void check_strtol(void)
{
	static const struct {
		const char *text;
		long value;
		int end; /* offset of *end in text */
		int range_error;
	} cases[] = {
		{ "  +12abc", 12, 5, 0 },
		{ "\t\n-7", -7, 4, 0 },
		{ "", 0, 0, 0 },
		{ "abc", 0, 0, 0 }, /* no digits: end is the text itself */
		{ " -", 0, 0, 0 },  /* a sign alone is no number either */
		{ "2147483647", 2147483647L, 10, 0 },
		{ "2147483648", 2147483647L, 10, 1 },
		{ "-2147483648", -2147483647L - 1, 11, 0 },
		{ "-99999999999999999999", -2147483647L - 1, 21, 1 },
		{ "007", 7, 3, 0 },
	};
	unsigned i;

	for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
		char *end = 0;
		long value;

		*__errno_location() = 0;
		value = strtol(cases[i].text, &end, 10);
		check(value == cases[i].value, "strtol value");
		check(end == cases[i].text + cases[i].end, "strtol end");
		check((*__errno_location() == 34) == cases[i].range_error, "strtol ERANGE");
		if (value != cases[i].value || end != cases[i].text + cases[i].end)
			printf("  strtol(\"%s\") = %ld, end at %d\n", cases[i].text, value,
			       (int)(end - cases[i].text));
	}
}

static void check_strings(void)
{
	char buffer[16] = "abcdefgh";
	const char *body = "PORT=2&INPUT=PORT=1";

	check(strstr(body, "PORT=") == body, "strstr finds the first");
	check(strstr(body, "INPUT=") == body + 7, "strstr finds later");
	check(strstr(body, "port=") == 0, "strstr is case-sensitive");
	check(strstr(body, "") == body, "strstr of nothing");
	check(strstr("PORT", "PORT=") == 0, "strstr never reads past the end");
	check(strlen("") == 0 && strlen("abc") == 3, "strlen");
	memmove(buffer + 2, buffer, 6);
	check(same(buffer, "ababcdef"), "memmove up over itself");
	memmove(buffer, buffer + 2, 6);
	check(same(buffer, "abcdefef"), "memmove down over itself");
	memset(buffer, 'x', 3);
	check(memcmp(buffer, "xxxdefef", 9) == 0, "memset");
	check(memcmp("a\x80", "a\x7f", 2) > 0, "memcmp compares unsigned bytes");
}

static void check_heap(void)
{
	char *first = malloc(513);
	char *second;
	char *third;

	check(first != 0 && ((unsigned long)first & 7) == 0, "malloc aligns to 8");
	memset(first, 0x55, 513);
	second = malloc(1);
	check(second != 0 && second >= first + 513, "blocks do not overlap");
	free(second);
	third = malloc(1);
	check(third == second, "the newest block's room is given back");
	free(third);
	free(first);
	free(0);
}

/* The form handler reads the display command's lines through a pipe: two
 * distinct descriptors, and what the child writes comes out at the read end. */
static void check_pipe_from_child(void)
{
	char *argv[] = { "sh", "-c", "printf ab; printf cd", 0 };
	char got[8];
	int fds[2] = { -1, -1 };
	int status = 0;
	int length = 0;
	int count;
	pid_t child;

	check(pipe(fds) == 0 && fds[0] >= 0 && fds[1] >= 0 && fds[0] != fds[1],
	      "pipe gives two descriptors");
	child = fork();
	if (child == 0) {
		close(fds[0]);
		if (dup2(fds[1], 1) < 0)
			_exit(126);
		execvp("sh", argv);
		_exit(127);
	}
	close(fds[1]);
	while ((count = (int)read(fds[0], got + length, sizeof got - 1 - length)) > 0)
		length += count;
	close(fds[0]);
	got[length] = 0;
	check(waitpid(child, &status, 0) == child && status == 0,
	      "the writer through the pipe ends well");
	check(length == 4 && memcmp(got, "abcd", 4) == 0, "the pipe carries what the child wrote");
}

static void check_environment_and_processes(void)
{
	char *argv[] = { "sh", "-c", "exit 3", 0 };
	int status = 0;
	pid_t child;

	check(getenv("PATH") != 0, "getenv finds PATH");
	check(getenv("PAT") == 0, "getenv wants the whole name");
	check(getenv("NO_SUCH_VARIABLE") == 0, "getenv of an unset name");

	/* The form handler's way of starting the display command. */
	child = vfork();
	if (child == 0) {
		execvp("sh", argv);
		_exit(127);
	}
	check(child > 0 && waitpid(child, &status, 0) == child, "vfork and waitpid");
	check(((status >> 8) & 0xff) == 3 && (status & 0x7f) == 0, "exit status of the child");

	child = vfork();
	if (child == 0) {
		execvp("no-such-program-anywhere", argv);
		_exit(*__errno_location() == 2 ? 127 : 126);
	}
	check(waitpid(child, &status, 0) == child && ((status >> 8) & 0xff) == 127,
	      "execvp of a missing program fails with ENOENT");

	check_pipe_from_child();
}

static void print_formats(void)
{
	signed char byte = (signed char)0xa4;

	printf("[%X] [%02X] [%02X] [%X]\n", 6u, 6u, 0x2au, 0xffu);
	printf("[%x] [%x] [%x]\n", (int)byte, 0x41, 0);
	printf("[%d] [%d] [%d] [%d]\n", 0, -1, 2147483647, -2147483647 - 1);
	printf("[%5d] [%-5d] [%05d] [%u]\n", 42, 42, -42, 4294967295u);
	printf("[%s] [%s] [%4s] [%-4s] [%c]\n", "text", "", "ab", "ab", 'z');
	printf("100%% [%q] [%ld]\n", 12L);
	puts("puts adds a line break");
	putchar('!');
	fputs(" fputs", stdout);
	fputc('\n', stdout);
	fwrite("fwrite\n", 1, 7, stdout);
	fprintf(stdout, "fprintf %s\n", "too");
}

/* The display command ignores SIGPIPE; the kernel must keep what was set
 * and hand back the disposition before it. */
static void check_signal(void)
{
	enum { PIPE_SIGNAL = 13 };
	port_signal_handler ignore = (port_signal_handler)1;

	check(signal(PIPE_SIGNAL, ignore) == (port_signal_handler)0,
	      "signal: SIGPIPE starts at its default");
	check(signal(PIPE_SIGNAL, (port_signal_handler)0) == ignore, "signal: SIGPIPE was ignored");
	check(signal(0, ignore) == (port_signal_handler)-1 && *__errno_location() == 22,
	      "signal: no signal 0 (EINVAL)");
}

int main(int argc, char **argv, char **envp)
{
	(void)argc;
	(void)argv;
	(void)envp;
	print_formats();
	check_strtol();
	check_strings();
	check_heap();
	check_environment_and_processes();
	check_signal();
	printf("%d failed\n", failures);
	return failures == 0 ? 0 : 1;
}
