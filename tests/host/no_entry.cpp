// A loadable library without the application entry.
extern "C" __attribute__((visibility("default"))) int pellarProbeSomethingElse() {
  return 0;
}
