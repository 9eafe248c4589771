#include "app/application.h"

// The earlier edition of the program, for the analyzers that were delivered with it.
int main(int argc, char* argv[]) {
    return RunApplication(argc, argv, Edition::Earlier);
}
