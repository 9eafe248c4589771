// Built as the program's windowed executables are, so their subsystem can be checked
// without Qt for Windows.
int main() {
    return 0;
}
