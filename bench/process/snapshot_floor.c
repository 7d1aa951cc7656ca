/* The floor of a whole-process snapshot: a plain C program that finds the readings the
 * way any sysfs reader must (list the hwmon and power_supply class folders, skip devices
 * whose runtime status says suspended), opens, reads and closes each value once, and
 * prints them as one JSON object. No naming, no selection, no conversion: what is left
 * of the work when everything the snapshot adds is taken away.
 *
 * The tree is the one VANTOREL_SENSORS_SYSFS_ROOT names, "/" when unset. */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int first = 1;

/* The text of a small file, without its newline; empty when it cannot be read. */
static void readText(const char* path, char* text, size_t size) {
  text[0] = '\0';
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return;
  }
  const ssize_t n = read(fd, text, size - 1);
  close(fd);
  if (n <= 0) {
    return;
  }
  text[n] = '\0';
  char* newline = strchr(text, '\n');
  if (newline != NULL) {
    *newline = '\0';
  }
}

static int exists(const char* path) {
  return access(path, F_OK) == 0;
}

static void print(const char* path) {
  char value[64];
  readText(path, value, sizeof value);
  if (value[0] == '\0') {
    return;
  }
  printf("%s\"%s\":%s", first ? "" : ",", path, value);
  first = 0;
}

/* Whether the device of a class entry is awake enough to read. */
static int awake(const char* entry) {
  char path[4096];
  char state[32];
  snprintf(path, sizeof path, "%s/device/power/runtime_status", entry);
  readText(path, state, sizeof state);
  return strcmp(state, "suspended") != 0;
}

static void readHwmon(const char* classDir) {
  DIR* entries = opendir(classDir);
  if (entries == NULL) {
    return;
  }
  struct dirent* entry;
  while ((entry = readdir(entries)) != NULL) {
    if (entry->d_name[0] == '.') {
      continue;
    }
    char chip[4096];
    char probe[4096];
    snprintf(chip, sizeof chip, "%s/%s", classDir, entry->d_name);
    if (!awake(chip)) {
      continue;
    }
    snprintf(probe, sizeof probe, "%s/name", chip);
    if (!exists(probe)) {
      snprintf(probe, sizeof probe, "%s/device/name", chip);
      if (exists(probe)) {
        strncat(chip, "/device", sizeof chip - strlen(chip) - 1);
      }
    }
    DIR* files = opendir(chip);
    if (files == NULL) {
      continue;
    }
    struct dirent* file;
    while ((file = readdir(files)) != NULL) {
      const char* name = file->d_name;
      const size_t length = strlen(name);
      if ((strncmp(name, "temp", 4) == 0 || strncmp(name, "fan", 3) == 0) && length > 6 &&
          strcmp(name + length - 6, "_input") == 0) {
        char value[4096];
        snprintf(value, sizeof value, "%s/%s", chip, name);
        print(value);
      }
    }
    closedir(files);
  }
  closedir(entries);
}

static void readBatteries(const char* classDir) {
  DIR* entries = opendir(classDir);
  if (entries == NULL) {
    return;
  }
  struct dirent* entry;
  while ((entry = readdir(entries)) != NULL) {
    if (entry->d_name[0] == '.') {
      continue;
    }
    char supply[4096];
    char path[4096];
    char type[32];
    snprintf(supply, sizeof supply, "%s/%s", classDir, entry->d_name);
    snprintf(path, sizeof path, "%s/type", supply);
    readText(path, type, sizeof type);
    if (strcmp(type, "Battery") != 0 || !awake(supply)) {
      continue;
    }
    snprintf(path, sizeof path, "%s/temp", supply);
    print(path);
  }
  closedir(entries);
}

int main(void) {
  const char* root = getenv("VANTOREL_SENSORS_SYSFS_ROOT");
  if (root == NULL || root[0] == '\0') {
    root = "/";
  }
  char classDir[4096];
  printf("{");
  snprintf(classDir, sizeof classDir, "%s/sys/class/hwmon", root);
  readHwmon(classDir);
  snprintf(classDir, sizeof classDir, "%s/sys/class/power_supply", root);
  readBatteries(classDir);
  printf("}\n");
  return 0;
}
