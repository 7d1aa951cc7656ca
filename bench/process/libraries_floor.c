/* The floor of a program that maps the ctl tool's shared libraries and does nothing with
 * them: what starting those libraries costs on its own. */
int main(void) {
  return 0;
}
