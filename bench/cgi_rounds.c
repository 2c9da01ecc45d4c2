/*
 * Runs CGI programs side by side for bench/glowform_vs_plain_cgi.sh: in each
 * round every program once, in turn, with the body file on standard input,
 * CONTENT_LENGTH set, PATH to the stand-in's folder and the reply thrown
 * away; prints each program's requests per second.
 *
 *   cgi_rounds ROUNDS BODY_FILE STANDIN_DIR PROGRAM...
 */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now(void)
{
	struct timespec t;

	clock_gettime(CLOCK_MONOTONIC, &t);
	return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static int run_once(const char *program, const char *body_file, char **envp)
{
	posix_spawn_file_actions_t actions;
	char *argv[] = { (char *)program, NULL };
	pid_t child;
	int status = -1;

	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, body_file, O_RDONLY, 0);
	posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
	if (posix_spawn(&child, program, &actions, NULL, argv, envp) != 0)
		return -1;
	posix_spawn_file_actions_destroy(&actions);
	waitpid(child, &status, 0);
	return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int main(int argc, char **argv)
{
	int rounds = atoi(argv[1]);
	const char *body_file = argv[2];
	int programs = argc - 4;
	double *seconds = calloc((size_t)programs, sizeof *seconds);
	char length[32];
	char path[4096];
	char *envp[3];
	struct stat body;
	int round;
	int i;

	if (argc < 5 || stat(body_file, &body) != 0) {
		fprintf(stderr, "usage: cgi_rounds ROUNDS BODY_FILE STANDIN_DIR PROGRAM...\n");
		return 2;
	}
	snprintf(length, sizeof length, "CONTENT_LENGTH=%ld", (long)body.st_size);
	snprintf(path, sizeof path, "PATH=%s", argv[3]);
	envp[0] = length;
	envp[1] = path;
	envp[2] = NULL;
	for (round = 0; round < rounds; ++round) {
		for (i = 0; i < programs; ++i) {
			double start = now();

			if (run_once(argv[4 + i], body_file, envp) != 0) {
				fprintf(stderr, "%s failed\n", argv[4 + i]);
				return 1;
			}
			seconds[i] += now() - start;
		}
	}
	for (i = 0; i < programs; ++i)
		printf("%s %.1f\n", argv[4 + i], rounds / seconds[i]);
	return 0;
}
