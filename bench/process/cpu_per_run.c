/* Runs programs one after the other, round after round, and prints the median CPU time
 * (user + system, from the kernel's accounting of the children) of one run of each, so
 * that every program meets the same load on a shared machine.
 *
 *   cpu_per_run ROUNDS RUNS NAME=PROGRAM [ARG...] [-- NAME=PROGRAM [ARG...]]...
 *
 * Each round runs every program RUNS times in turn; the figure of a round is its CPU
 * time divided by RUNS, and the median over ROUNDS rounds is printed in milliseconds.
 * Output goes to /dev/null; a run that is killed or cannot start stops everything. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

enum { maxPrograms = 16, maxRounds = 1000 };

struct Program {
  const char* name;
  char** argv;
  double perRound[maxRounds];
};

static double childSeconds(void) {
  struct rusage usage;
  getrusage(RUSAGE_CHILDREN, &usage);
  return (double)usage.ru_utime.tv_sec + (double)usage.ru_utime.tv_usec / 1e6 +
         (double)usage.ru_stime.tv_sec + (double)usage.ru_stime.tv_usec / 1e6;
}

static int runOnce(char** argv) {
  const pid_t pid = fork();
  if (pid < 0) {
    return -1;
  }
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
    }
    execv(argv[0], argv);
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) {
    return -1;
  }
  /* Any exit status will do (a usage error is a figure too); not a signal or a failed exec. */
  return WIFEXITED(status) && WEXITSTATUS(status) != 127 ? 0 : -1;
}

static int compare(const void* a, const void* b) {
  const double x = *(const double*)a;
  const double y = *(const double*)b;
  return (x > y) - (x < y);
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: cpu_per_run ROUNDS RUNS NAME=PROGRAM [ARG...] [-- ...]\n");
    return 2;
  }
  const int rounds = atoi(argv[1]);
  const int runs = atoi(argv[2]);
  if (rounds < 1 || rounds > maxRounds || runs < 1) {
    fprintf(stderr, "cpu_per_run: ROUNDS must be 1 to %d and RUNS at least 1\n", maxRounds);
    return 2;
  }
  static struct Program programs[maxPrograms];
  int count = 0;
  for (int i = 3; i < argc && count < maxPrograms;) {
    char* equals = strchr(argv[i], '=');
    if (equals == NULL) {
      fprintf(stderr, "cpu_per_run: %s is not NAME=PROGRAM\n", argv[i]);
      return 2;
    }
    *equals = '\0';
    programs[count].name = argv[i];
    argv[i] = equals + 1;
    programs[count].argv = &argv[i];
    int end = i;
    while (end < argc && strcmp(argv[end], "--") != 0) {
      ++end;
    }
    if (end < argc) {
      argv[end] = NULL;
    }
    ++count;
    i = end + 1;
  }
  for (int round = 0; round < rounds; ++round) {
    for (int p = 0; p < count; ++p) {
      const double before = childSeconds();
      for (int run = 0; run < runs; ++run) {
        if (runOnce(programs[p].argv) != 0) {
          fprintf(stderr, "cpu_per_run: %s failed\n", programs[p].argv[0]);
          return 1;
        }
      }
      programs[p].perRound[round] = (childSeconds() - before) / runs;
    }
  }
  for (int p = 0; p < count; ++p) {
    qsort(programs[p].perRound, (size_t)rounds, sizeof(double), compare);
    printf("%s %.3f\n", programs[p].name, programs[p].perRound[rounds / 2] * 1e3);
  }
  return 0;
}
