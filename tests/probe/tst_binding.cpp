// TPublic's run-time binding: all or nothing, by file name.
#include "uPublic.h"

#include <QTest>
#include <dlfcn.h>

class TestBinding : public QObject {
    Q_OBJECT
  private slots:
    void bindsEveryName();
    void missingLastNameFailsAndReleases();
    void missingFileFails();
    void realLibraryExportsEveryName();
};

void TestBinding::bindsEveryName() {
    // PROBE_STUB_FULL names a library that exports every required name. LoadDll returns 1 when all
    // of them bind and 0 otherwise, as the other cases show.
    TPublic binding(PROBE_STUB_FULL);
    QCOMPARE(binding.LoadDll(), 1);
    QVERIFY(binding.DllHandle != nullptr);
    QVERIFY(binding.OpenVelk && binding.WriteCommData && binding.SendRealTimeResponse);
    QVERIFY(binding.SetLCDTitle && binding.VelkSetMessageBoxHandler);
    // The stand-in has no VelkLastErrorText: optional, so it binds without it.
    QVERIFY(!binding.VelkLastErrorText);
}

void TestBinding::missingLastNameFailsAndReleases() {
    {
        // The inner scope destroys the binding before the dlopen check below. That check therefore
        // sees whether anything keeps the library loaded once both the failed LoadDll and the
        // destructor have run.
        TPublic binding(PROBE_STUB_WITHOUT_LAST);
        QCOMPARE(binding.LoadDll(), 0);
        QVERIFY(binding.DllHandle == nullptr);
        // Nothing is left pointing into the released library.
        QVERIFY(!binding.OpenVelk && !binding.SetSuperPassword && !binding.SetLCDTitle);
    }
    // Released: the library is no longer loaded.
    QVERIFY(dlopen(PROBE_STUB_WITHOUT_LAST, RTLD_NOW | RTLD_NOLOAD) == nullptr);
}

void TestBinding::missingFileFails() {
    TPublic binding("/nonexistent/libVelk100.so");
    QCOMPARE(binding.LoadDll(), 0);
    QVERIFY(binding.DllHandle == nullptr);
    QVERIFY(!binding.OpenVelk);
}

void TestBinding::realLibraryExportsEveryName() {
    const QByteArray path = qgetenv("VELK100_LIBRARY");
    if (path.isEmpty()) QSKIP("VELK100_LIBRARY is not set");
    void* handle = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(handle, dlerror());
    QStringList missing;
    // Each name is looked up on its own, so one run lists every missing export at once. LoadDll's
    // all-or-nothing result would report only that something failed.
    for (const char* name : TPublic::BindingNames())
        if (!dlsym(handle, name)) missing << QString::fromLatin1(name);
    dlclose(handle);
    QVERIFY2(missing.isEmpty(), qPrintable("not exported: " + missing.join(", ")));

    // A second load through TPublic checks that the same file also binds as a whole, and that the
    // optional VelkLastErrorText is present in this library.
    TPublic binding(path.toStdString());
    QCOMPARE(binding.LoadDll(), 1);
    QVERIFY(binding.VelkLastErrorText);
}

QTEST_GUILESS_MAIN(TestBinding)
#include "tst_binding.moc"
