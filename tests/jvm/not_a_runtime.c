/* A shared library that loads fine but offers no JNI_CreateJavaVM. */
int NotAJavaRuntime(void) { return 0; }
