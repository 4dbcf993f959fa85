/* Leaving the stub for the application in flash, on the ESP8266. */
#ifndef TOVASK_STUB_SYSTEM_ESP8266_H
#define TOVASK_STUB_SYSTEM_ESP8266_H

void system_run_app(void* ctx);

#endif
