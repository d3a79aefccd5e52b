/* Start-up timer: spawns the interpreter on a script, for each case in turn,
   round after round, and prints every run's time from the spawn to the exit
   (microseconds), one line per case.  Taking turns run by run lets a busy
   moment of the machine fall on all cases alike; a C timer adds the least
   of its own to each run.
     spawn_timer ROUNDS LIBRARY_DIR:SCRIPT ...   (the environment is passed on,
                                                 LD_LIBRARY_PATH set per case) */
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>

extern char** environ;

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const int rounds = atoi(argv[1]), cases = argc - 2;
    int n_env = 0;
    while (environ[n_env] != NULL) ++n_env;
    char** env = calloc((size_t)n_env + 2, sizeof(char*));
    double* t = calloc((size_t)rounds * (size_t)cases, sizeof(double));
    if (env == NULL || t == NULL) return 1;
    int slot = 0;
    for (int i = 0; i < n_env; ++i)
        if (strncmp(environ[i], "LD_LIBRARY_PATH=", 16) != 0) env[slot++] = environ[i];
    char ld[4200];
    env[slot + 1] = NULL;
    for (int r = 0; r < rounds; ++r)
        for (int c = 0; c < cases; ++c) {
            const char* spec = argv[2 + c];
            const char* colon = strchr(spec, ':');
            if (colon == NULL || colon - spec > 4000) return 2;
            snprintf(ld, sizeof ld, "LD_LIBRARY_PATH=%.*s", (int)(colon - spec), spec);
            env[slot] = ld;
            char* args[] = {"regina", (char*)(colon + 1), NULL};
            struct timespec a, b;
            pid_t pid;
            int status;
            clock_gettime(CLOCK_MONOTONIC, &a);
            if (posix_spawn(&pid, "/usr/bin/regina", NULL, NULL, args, env) != 0) return 1;
            waitpid(pid, &status, 0);
            clock_gettime(CLOCK_MONOTONIC, &b);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
            t[(size_t)c * rounds + r] = (b.tv_sec - a.tv_sec) * 1e6 + (b.tv_nsec - a.tv_nsec) / 1e3;
        }
    for (int c = 0; c < cases; ++c) {
        for (int r = 0; r < rounds; ++r) printf("%s%.1f", r ? " " : "", t[(size_t)c * rounds + r]);
        printf("\n");
    }
    return 0;
}
