// A module that loads fine but exports no creation function.
extern "C" int NotTheCreateFunction() {
    return 1;
}
