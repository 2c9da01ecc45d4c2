/*
 * The floor glowform is measured against: a plain C CGI program that does the
 * least the form handler must do. It reads CONTENT_LENGTH and the body (at
 * most 2048 bytes), writes a page with the body, starts the display command
 * "glowsign" along PATH with the output point and the text after "INPUT=",
 * waits for it and writes the result. No decoding, no escaping: a floor, not
 * a form handler. Built and run by bench/glowform_vs_plain_cgi.sh.
 */
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

int main(void)
{
	const char *length_text = getenv("CONTENT_LENGTH");
	char body[2049];
	long length;
	long got = 0;
	const char *text;
	char *argv[4];
	pid_t child;
	int status = 0;
	int ok = 0;

	if (length_text == NULL) {
		printf("no contents.\n");
		return 1;
	}
	length = strtol(length_text, NULL, 10);
	if (length < 0)
		length = 0;
	if (length > 2048)
		length = 2048;
	while (got < length) {
		ssize_t n = read(STDIN_FILENO, body + got, (size_t)(length - got));
		if (n <= 0)
			break;
		got += n;
	}
	body[got] = '\0';
	printf("Content-type: text/html\n\n<HTML><HEAD></HEAD><BODY>\n");
	printf("get string : %s<BR>", body);
	text = strstr(body, "INPUT=");
	text = text != NULL ? text + 6 : " ";
	argv[0] = "glowsign";
	argv[1] = strstr(body, "PORT=2") != NULL ? "2" : "1";
	argv[2] = (char *)text;
	argv[3] = NULL;
	if (posix_spawnp(&child, "glowsign", NULL, NULL, argv, environ) == 0 &&
	    waitpid(child, &status, 0) == child)
		ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
	printf("led output : %s<BR></BODY></HTML>\n", ok ? "OK" : "NG");
	return 0;
}
