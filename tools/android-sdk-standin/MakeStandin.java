// Makes the jars of the stand-in Android SDK (see ../../scripts/install-android-sdk):
//
//   MakeStandin android-jar FRAMEWORK_JAR OUT   platforms/android-N/android.jar: the public
//       framework packages of FRAMEWORK_JAR (a full Android framework build for the JVM) and the
//       running JDK's java.* and javax.* classes, as Java 17 class files whose method bodies are
//       stubs that throw, as the SDK's own android.jar has them; with the framework's compiled
//       resources (resources.arsc, AndroidManifest.xml, res/), which the resource linker reads.
//   MakeStandin system-modules OUT              platforms/android-N/core-for-system-modules.jar:
//       the JDK's java.* and javax.* classes whole, without module-info and without the generated
//       java.lang.invoke holder and species classes, so that jlink can make the system image that
//       javac compiles against.
//   MakeStandin lambda-stubs OUT                build-tools/N/core-lambda-stubs.jar: the stubbed
//       java.lang.invoke and java.lang.runtime classes that desugaring puts on the boot class path.
//
// Needs ASM on the class path. Entries are written in name order with a fixed time, so the same
// inputs give the same bytes.

import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.URI;
import java.nio.file.FileSystem;
import java.nio.file.FileSystems;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import java.util.stream.Stream;
import java.util.zip.ZipEntry;
import java.util.zip.ZipFile;
import java.util.zip.ZipOutputStream;

import org.objectweb.asm.ClassReader;
import org.objectweb.asm.ClassVisitor;
import org.objectweb.asm.ClassWriter;
import org.objectweb.asm.MethodVisitor;
import org.objectweb.asm.Opcodes;

public final class MakeStandin {
    // The framework's public packages, as the SDK's android.jar has them. Everything else in a
    // framework build (com.android.internal, bundled libraries, the JVM runtime's own copies of
    // java.*) stays out: a stand-in must not declare more than the platform offers apps.
    private static final String[] FRAMEWORK_PREFIXES = {
        "android/", "dalvik/", "javax/microedition/khronos/", "org/json/", "org/w3c/dom/",
        "org/xml/sax/", "org/xmlpull/v1/", "org/apache/http/conn/",
    };
    private static final String[] FRAMEWORK_RESOURCES = {"resources.arsc", "AndroidManifest.xml"};
    // The JDK modules whose packages Android's core library also has.
    private static final String[] JDK_MODULES = {"java.base", "java.logging", "java.sql", "java.xml"};
    private static final long FIXED_TIME = 946684800000L; // 2000-01-01

    public static void main(String[] args) throws IOException {
        if (args.length == 3 && args[0].equals("android-jar")) {
            Map<String, byte[]> out = new TreeMap<>();
            readFramework(Paths.get(args[1]), out);
            readJdk(out, true, name -> true);
            write(out, Paths.get(args[2]));
        } else if (args.length == 2 && args[0].equals("system-modules")) {
            Map<String, byte[]> out = new TreeMap<>();
            readJdk(out, false, name -> true);
            write(out, Paths.get(args[1]));
        } else if (args.length == 2 && args[0].equals("lambda-stubs")) {
            Map<String, byte[]> out = new TreeMap<>();
            readJdk(out, true, name -> name.startsWith("java/lang/invoke/") || name.startsWith("java/lang/runtime/"));
            write(out, Paths.get(args[1]));
        } else {
            System.err.println("usage: MakeStandin android-jar FRAMEWORK_JAR OUT | system-modules OUT | lambda-stubs OUT");
            System.exit(2);
        }
    }

    private static boolean startsWithAny(String name, String[] prefixes) {
        for (String prefix : prefixes) {
            if (name.startsWith(prefix)) return true;
        }
        return false;
    }

    private static void readFramework(Path jar, Map<String, byte[]> out) throws IOException {
        try (ZipFile zip = new ZipFile(jar.toFile())) {
            var entries = zip.entries();
            while (entries.hasMoreElements()) {
                ZipEntry entry = entries.nextElement();
                String name = entry.getName();
                if (entry.isDirectory()) continue;
                boolean resource = name.startsWith("res/") || List.of(FRAMEWORK_RESOURCES).contains(name);
                boolean klass = name.endsWith(".class") && startsWithAny(name, FRAMEWORK_PREFIXES);
                if (!resource && !klass) continue;
                byte[] bytes;
                try (InputStream in = zip.getInputStream(entry)) {
                    bytes = in.readAllBytes();
                }
                out.put(name, klass ? stub(bytes) : bytes);
            }
        }
    }

    private interface NameFilter {
        boolean accept(String name);
    }

    // The running JDK's java.* and javax.* classes of JDK_MODULES, read from its jrt file system.
    private static void readJdk(Map<String, byte[]> out, boolean stubbed, NameFilter filter) throws IOException {
        FileSystem jrt = FileSystems.getFileSystem(URI.create("jrt:/"));
        for (String module : JDK_MODULES) {
            Path root = jrt.getPath("/modules", module);
            List<Path> files = new ArrayList<>();
            try (Stream<Path> walk = Files.walk(root)) {
                walk.filter(Files::isRegularFile).forEach(files::add);
            }
            for (Path file : files) {
                String name = root.relativize(file).toString();
                if (!name.endsWith(".class") || name.equals("module-info.class")) continue;
                if (!name.startsWith("java/") && !name.startsWith("javax/")) continue;
                if (isGeneratedInvokeClass(name) || !filter.accept(name)) continue;
                byte[] bytes = Files.readAllBytes(file);
                out.put(name, stubbed ? stub(bytes) : bytes);
            }
        }
    }

    // The JDK generates these when its image is linked; jlink refuses to link them a second time.
    private static boolean isGeneratedInvokeClass(String name) {
        if (!name.startsWith("java/lang/invoke/")) return false;
        String simple = name.substring("java/lang/invoke/".length());
        return simple.contains("$Holder") || simple.startsWith("BoundMethodHandle$Species_");
    }

    // The class as a Java 17 stub: signatures, constants and annotations kept; every method body
    // replaced by `throw new RuntimeException("Stub!")`; static initialisers, synthetic and
    // private methods dropped.
    static byte[] stub(byte[] classFile) {
        ClassReader reader = new ClassReader(classFile);
        ClassWriter writer = new ClassWriter(0);
        reader.accept(new ClassVisitor(Opcodes.ASM9, writer) {
            @Override
            public void visit(int version, int access, String name, String signature, String superName, String[] interfaces) {
                super.visit(Math.min(version & 0xFFFF, Opcodes.V17), access, name, signature, superName, interfaces);
            }

            @Override
            public MethodVisitor visitMethod(int access, String name, String descriptor, String signature, String[] exceptions) {
                if (name.equals("<clinit>") || (access & (Opcodes.ACC_SYNTHETIC | Opcodes.ACC_PRIVATE)) != 0) {
                    return null;
                }
                MethodVisitor method = super.visitMethod(access & ~Opcodes.ACC_NATIVE, name, descriptor, signature, exceptions);
                boolean hasBody = (access & Opcodes.ACC_ABSTRACT) == 0;
                return new MethodVisitor(Opcodes.ASM9, method) {
                    @Override
                    public void visitCode() {
                        // The original body (and its frames, locals and line numbers) is skipped
                        // by not passing it on; the stub's body is written at the end.
                    }

                    @Override public void visitFrame(int t, int nl, Object[] l, int ns, Object[] s) {}
                    @Override public void visitInsn(int opcode) {}
                    @Override public void visitIntInsn(int opcode, int operand) {}
                    @Override public void visitVarInsn(int opcode, int varIndex) {}
                    @Override public void visitTypeInsn(int opcode, String type) {}
                    @Override public void visitFieldInsn(int o, String owner, String n, String d) {}
                    @Override public void visitMethodInsn(int o, String owner, String n, String d, boolean i) {}
                    @Override public void visitInvokeDynamicInsn(String n, String d, org.objectweb.asm.Handle h, Object... a) {}
                    @Override public void visitJumpInsn(int opcode, org.objectweb.asm.Label label) {}
                    @Override public void visitLabel(org.objectweb.asm.Label label) {}
                    @Override public void visitLdcInsn(Object value) {}
                    @Override public void visitIincInsn(int varIndex, int increment) {}
                    @Override public void visitTableSwitchInsn(int min, int max, org.objectweb.asm.Label d, org.objectweb.asm.Label... l) {}
                    @Override public void visitLookupSwitchInsn(org.objectweb.asm.Label d, int[] k, org.objectweb.asm.Label[] l) {}
                    @Override public void visitMultiANewArrayInsn(String descriptor, int dims) {}
                    @Override public void visitTryCatchBlock(org.objectweb.asm.Label s, org.objectweb.asm.Label e, org.objectweb.asm.Label h, String t) {}
                    @Override public void visitLocalVariable(String n, String d, String s, org.objectweb.asm.Label a, org.objectweb.asm.Label b, int i) {}
                    @Override public void visitLineNumber(int line, org.objectweb.asm.Label start) {}
                    @Override public void visitMaxs(int maxStack, int maxLocals) {}
                    @Override public org.objectweb.asm.AnnotationVisitor visitInsnAnnotation(int r, org.objectweb.asm.TypePath p, String d, boolean v) { return null; }
                    @Override public org.objectweb.asm.AnnotationVisitor visitTryCatchAnnotation(int r, org.objectweb.asm.TypePath p, String d, boolean v) { return null; }
                    @Override public org.objectweb.asm.AnnotationVisitor visitLocalVariableAnnotation(int r, org.objectweb.asm.TypePath p, org.objectweb.asm.Label[] s, org.objectweb.asm.Label[] e, int[] i, String d, boolean v) { return null; }

                    @Override
                    public void visitEnd() {
                        if (hasBody) {
                            MethodVisitor body = mv;
                            body.visitCode();
                            body.visitTypeInsn(Opcodes.NEW, "java/lang/RuntimeException");
                            body.visitInsn(Opcodes.DUP);
                            body.visitLdcInsn("Stub!");
                            body.visitMethodInsn(Opcodes.INVOKESPECIAL, "java/lang/RuntimeException", "<init>", "(Ljava/lang/String;)V", false);
                            body.visitInsn(Opcodes.ATHROW);
                            int locals = (access & Opcodes.ACC_STATIC) != 0 ? 0 : 1;
                            for (org.objectweb.asm.Type argument : org.objectweb.asm.Type.getArgumentTypes(descriptor)) {
                                locals += argument.getSize();
                            }
                            body.visitMaxs(3, locals);
                        }
                        super.visitEnd();
                    }
                };
            }
        }, ClassReader.SKIP_FRAMES);
        return writer.toByteArray();
    }

    private static void write(Map<String, byte[]> entries, Path target) throws IOException {
        Path temporary = target.resolveSibling(target.getFileName() + ".tmp");
        try (OutputStream file = Files.newOutputStream(temporary);
             ZipOutputStream zip = new ZipOutputStream(file)) {
            for (var entry : entries.entrySet()) {
                ZipEntry zipEntry = new ZipEntry(entry.getKey());
                zipEntry.setTime(FIXED_TIME);
                zip.putNextEntry(zipEntry);
                zip.write(entry.getValue());
                zip.closeEntry();
            }
        }
        Files.move(temporary, target, java.nio.file.StandardCopyOption.REPLACE_EXISTING);
    }
}
