// The main of the layer check programs (CMakeLists.txt): they are built,
// never run; what matters is that their link succeeds.
int main() { return 0; }
