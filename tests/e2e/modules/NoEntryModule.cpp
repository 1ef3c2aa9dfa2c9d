// A library without RegisterModule: the loader must refuse it and go on.
extern "C" __attribute__((visibility("default"))) int NotAnEntryPoint()
{
    return 1;
}
