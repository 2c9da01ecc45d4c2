/*
 * Startup, end, environment and child processes of a unit build.
 */
#include "o32_syscall.h"
#include "unit_libc.h"

char **environ;

int main(int argc, char **argv, char **envp);

/* The static constructors; the linker's default script marks their table. */
typedef void (*port_constructor)(void);
extern port_constructor __init_array_start[] __attribute__((weak));
extern port_constructor __init_array_end[] __attribute__((weak));

void port_start(long *initial_stack) __attribute__((noreturn));

void port_start(long *initial_stack)
{
	int argc = (int)initial_stack[0];
	char **argv = (char **)(initial_stack + 1);
	port_constructor *constructor;

	environ = argv + argc + 1;
	for (constructor = __init_array_start; constructor < __init_array_end; ++constructor)
		(*constructor)();
	exit(main(argc, argv, environ));
}

void exit(int status)
{
	port_flush_stdout();
	_exit(status);
}

void _exit(int status)
{
	for (;;)
		o32_syscall3(O32_EXIT, status, 0, 0);
}

char *getenv(const char *name)
{
	size_t length = strlen(name);
	char **entry;

	if (environ == NULL)
		return NULL;
	for (entry = environ; *entry != NULL; ++entry) {
		if (memcmp(*entry, name, length) == 0 && (*entry)[length] == '=')
			return *entry + length + 1;
	}
	return NULL;
}

pid_t fork(void)
{
	return (pid_t)o32_libc_result(o32_syscall3(O32_FORK, 0, 0, 0));
}

pid_t vfork(void)
{
	/* Linux 2.4.0 on MIPS has no vfork call. A fork does all a vfork
	 * promises: the child runs on, in a copy rather than in the parent's
	 * memory, and the parent waits for it anyway. */
	return fork();
}

pid_t waitpid(pid_t pid, int *status, int options)
{
	return (pid_t)o32_libc_result(o32_syscall3(O32_WAITPID, pid, (long)status, options));
}

static int port_execve(const char *path, char *const argv[])
{
	return (int)o32_libc_result(
		o32_syscall3(O32_EXECVE, (long)path, (long)argv, (long)environ));
}

enum { PORT_PATH_MAX = 1024, PORT_ENOENT = 2, PORT_EACCES = 13 };

int execvp(const char *file, char *const argv[])
{
	const char *search = getenv("PATH");
	const char *entry;
	int seen_eacces = 0;

	if (strstr(file, "/") != NULL)
		return port_execve(file, argv);
	/* An unset PATH searches the usual two directories, as a shell does. */
	if (search == NULL)
		search = "/bin:/usr/bin";
	for (entry = search;; ++entry) {
		const char *end = entry;
		char path[PORT_PATH_MAX];
		size_t dir_length;
		size_t file_length = strlen(file);

		while (*end != '\0' && *end != ':')
			++end;
		dir_length = (size_t)(end - entry);
		if (dir_length + 1 + file_length < sizeof path) {
			/* An empty entry is the current directory. */
			if (dir_length == 0)
				path[dir_length++] = '.';
			else
				memcpy(path, entry, dir_length);
			path[dir_length] = '/';
			memcpy(path + dir_length + 1, file, file_length + 1);
			port_execve(path, argv);
			if (*__errno_location() == PORT_EACCES)
				seen_eacces = 1;
		}
		if (*end == '\0')
			break;
		entry = end;
	}
	*__errno_location() = seen_eacces ? PORT_EACCES : PORT_ENOENT;
	return -1;
}
