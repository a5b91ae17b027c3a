// The weighing client: one window whose second button submits a test
// weighing record to the weighing service.
#include "Application.h"
#include "Unit1.h"

int main(int argc, char** argv)
{
    TApplication application(argc, argv);
    TForm1 Form1;
    Form1.show();
    return application.exec();
}
