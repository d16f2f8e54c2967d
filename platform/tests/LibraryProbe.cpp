// A library loaded when first needed, for the loader test: its one entry point answers 42.
extern "C" __attribute__((visibility("default"))) int vexilo_library_probe() {
    return 42;
}
