// The JVM side of app-typecheck: compiles the Kotlin sources of Android app projects with the
// Kotlin compiler (and its Compose plugin) in one JVM, one project after the other, and prints each
// error as "file:line:col: error: message".
//
//   AppTypeCheck check [--warnings] PROJECT_DIR...   exit 0: all compile, 1: an error, 2: bad usage
//
// System properties: apptc.classpath (what the sources compile against: the SDK's android.jar,
// which has the java.* classes too, and the libraries' jars), apptc.plugin (the Compose compiler
// plugin jar).
//
// For each project it makes what the Android build would make from the project itself: the R class
// from app/src/main/res (AGP 8 defaults: only the app's own resources, fields not final) and, when
// the project turns it on, BuildConfig from app/build.gradle.kts.

import java.io.File;
import java.io.IOException;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Comparator;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import java.util.TreeSet;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Stream;
import javax.xml.parsers.DocumentBuilderFactory;
import org.jetbrains.kotlin.cli.common.ExitCode;
import org.jetbrains.kotlin.cli.common.arguments.K2JVMCompilerArguments;
import org.jetbrains.kotlin.cli.common.arguments.ParseCommandLineArgumentsKt;
import org.jetbrains.kotlin.cli.common.messages.CompilerMessageSeverity;
import org.jetbrains.kotlin.cli.common.messages.CompilerMessageSourceLocation;
import org.jetbrains.kotlin.cli.common.messages.MessageCollector;
import org.jetbrains.kotlin.cli.jvm.K2JVMCompiler;
import org.jetbrains.kotlin.config.Services;
import org.w3c.dom.Document;
import org.w3c.dom.Element;
import org.w3c.dom.Node;
import org.xml.sax.SAXParseException;

public final class AppTypeCheck {
    private static final PrintStream OUT = System.out;
    private static final String CWD = new File("").getAbsolutePath() + File.separator;

    /** Thrown for a project that cannot be checked at all (not a project, unreadable files). */
    private static final class UsageError extends Exception {
        UsageError(String message) { super(message); }
    }

    public static void main(String[] args) throws Exception {
        // Keeps the compiler's application environment between the projects of one run.
        System.setProperty("kotlin.environment.keepalive", "true");
        System.setProperty("idea.io.use.nio2", "true");
        int code;
        try {
            if (args.length >= 1 && args[0].equals("check")) {
                code = check(List.of(args).subList(1, args.length));
            } else {
                System.err.println("usage: AppTypeCheck check [--warnings] PROJECT_DIR...");
                code = 2;
            }
        } catch (UsageError e) {
            System.err.println("app-typecheck: " + e.getMessage());
            code = 2;
        }
        OUT.flush();
        System.exit(code);
    }

    private static int check(List<String> args) throws Exception {
        boolean warnings = false;
        List<Path> projects = new ArrayList<>();
        for (String arg : args) {
            if (arg.equals("--warnings")) warnings = true;
            else if (arg.startsWith("-")) throw new UsageError("unknown option " + arg);
            else projects.add(Path.of(arg));
        }
        if (projects.isEmpty()) throw new UsageError("no project given");
        for (Path project : projects) {
            if (!Files.isRegularFile(project.resolve("app/build.gradle.kts"))
                    || !Files.isDirectory(project.resolve("app/src/main/java"))) {
                throw new UsageError(project + ": not an Android project (no app/build.gradle.kts and app/src/main/java)");
            }
        }
        // Two projects at a time where there are two cores: the compiler is mostly single-threaded.
        int threads = Math.max(1, Math.min(projects.size(), Math.min(2, Runtime.getRuntime().availableProcessors())));
        String jobs = System.getenv("APP_TYPECHECK_JOBS");
        if (jobs != null && jobs.matches("[1-9][0-9]*")) threads = Math.min(projects.size(), Integer.parseInt(jobs));
        ExecutorService pool = Executors.newFixedThreadPool(threads);
        List<Future<Printer>> results = new ArrayList<>();
        for (Path project : projects) {
            final boolean printWarnings = warnings;
            results.add(pool.submit(() -> checkProject(project, printWarnings)));
        }
        int failed = 0;
        for (int i = 0; i < projects.size(); i++) {
            Printer printer;
            try {
                printer = results.get(i).get();
            } catch (ExecutionException e) {
                printer = new Printer(false);
                printer.error(projects.get(i).toString(), 0, 0, "could not be checked: " + e.getCause());
            }
            OUT.print(printer.out);
            System.err.print(printer.err);
            if (printer.errors) failed++;
        }
        pool.shutdown();
        return failed == 0 ? 0 : 1;
    }

    /** Compiles one project; what it found is in the printer it returns. */
    private static Printer checkProject(Path project, boolean warnings) throws IOException {
        Path work = Files.createTempDirectory("app-typecheck");
        try {
            Printer printer = new Printer(warnings);
            List<String> sources = new ArrayList<>();
            try (Stream<Path> files = Files.walk(project.resolve("app/src/main/java"))) {
                files.filter(p -> p.toString().endsWith(".kt") && Files.isRegularFile(p))
                        .sorted()
                        .forEach(p -> sources.add(p.toString()));
            }
            if (sources.isEmpty()) {
                printer.error(project.resolve("app/src/main/java").toString(), 0, 0, "no Kotlin sources");
                return printer;
            }
            Gradle gradle = Gradle.read(project, printer);
            if (gradle.namespace == null) return printer;
            Path generated = work.resolve("generated/" + gradle.namespace.replace('.', '/'));
            Files.createDirectories(generated);
            Resources resources = Resources.read(project.resolve("app/src/main/res"), printer);
            Path r = generated.resolve("R.java");
            Files.writeString(r, resources.rClass(gradle.namespace), StandardCharsets.UTF_8);
            sources.add(r.toString());
            if (gradle.buildConfig) {
                Path buildConfig = generated.resolve("BuildConfig.java");
                Files.writeString(buildConfig, gradle.buildConfigClass(), StandardCharsets.UTF_8);
                sources.add(buildConfig.toString());
            }
            List<String> arguments = new ArrayList<>(List.of(
                    "-classpath", System.getProperty("apptc.classpath"),
                    "-Xplugin=" + System.getProperty("apptc.plugin"),
                    // The JDK's classes are those of android.jar, as in the Android build.
                    "-no-stdlib", "-no-reflect", "-no-jdk",
                    "-jvm-target", "17",
                    "-module-name", "app",
                    "-Xdisable-default-scripting-plugin",
                    "-d", work.resolve("classes").toString()));
            arguments.addAll(sources);
            compile(arguments, printer);
            return printer;
        } finally {
            deleteTree(work);
        }
    }

    private static boolean compile(List<String> arguments, Printer printer) {
        K2JVMCompiler compiler = new K2JVMCompiler();
        K2JVMCompilerArguments parsed = compiler.createArguments();
        ParseCommandLineArgumentsKt.parseCommandLineArguments(arguments, parsed, false);
        ExitCode code = compiler.exec(printer, Services.EMPTY, parsed);
        if (code != ExitCode.OK && !printer.errors) {
            printer.error(null, 0, 0, "the compiler stopped: " + code);
        }
        return code == ExitCode.OK;
    }

    /** Prints the compiler's errors (and, when asked, its warnings on stderr) one per line. */
    private static final class Printer implements MessageCollector {
        final boolean warnings;
        final StringBuilder out = new StringBuilder();
        final StringBuilder err = new StringBuilder();
        boolean errors;

        Printer(boolean warnings) { this.warnings = warnings; }

        @Override public void clear() { errors = false; }

        @Override public boolean hasErrors() { return errors; }

        @Override
        public void report(CompilerMessageSeverity severity, String message, CompilerMessageSourceLocation location) {
            String path = location == null ? null : location.getPath();
            int line = location == null ? 0 : location.getLine();
            int column = location == null ? 0 : location.getColumn();
            if (severity.isError()) {
                error(path, line, column, message);
            } else if (warnings && severity.isWarning()) {
                err.append(where(path, line, column)).append("warning: ").append(indent(message)).append('\n');
            }
        }

        void error(String path, int line, int column, String message) {
            errors = true;
            out.append(where(path, line, column)).append("error: ").append(indent(message)).append('\n');
        }

        private static String where(String path, int line, int column) {
            if (path == null) return "app-typecheck: ";
            if (path.startsWith(CWD)) path = path.substring(CWD.length());
            if (line <= 0) return path + ": ";
            return path + ":" + line + ":" + Math.max(column, 1) + ": ";
        }

        private static String indent(String message) {
            return message.strip().replace("\n", "\n    ");
        }
    }

    /** What app/build.gradle.kts (and gradle.properties) say about the app. */
    private static final class Gradle {
        String namespace;
        String applicationId;
        int versionCode = 1;
        String versionName;
        boolean buildConfig;

        static Gradle read(Path project, Printer printer) throws IOException {
            Path file = project.resolve("app/build.gradle.kts");
            String text = Files.readString(file, StandardCharsets.UTF_8);
            Gradle gradle = new Gradle();
            gradle.namespace = find(text, "\\bnamespace\\s*=\\s*\"([^\"]+)\"");
            gradle.applicationId = find(text, "\\bapplicationId\\s*=\\s*\"([^\"]+)\"");
            String code = find(text, "\\bversionCode\\s*=\\s*(\\d+)");
            if (code != null) gradle.versionCode = Integer.parseInt(code);
            gradle.versionName = find(text, "\\bversionName\\s*=\\s*\"([^\"]*)\"");
            // AGP 8 makes BuildConfig only for a module that turns it on.
            gradle.buildConfig = Pattern.compile("\\bbuildConfig\\s*=\\s*true").matcher(text).find();
            Path properties = project.resolve("gradle.properties");
            if (Files.isRegularFile(properties)) {
                String props = Files.readString(properties, StandardCharsets.UTF_8);
                if (Pattern.compile("(?m)^\\s*android\\.defaults\\.buildfeatures\\.buildconfig\\s*=\\s*true").matcher(props).find()) {
                    gradle.buildConfig = true;
                }
            }
            if (gradle.namespace == null) {
                printer.error(file.toString(), 0, 0, "no android { namespace = \"...\" }: the Android build needs it for R");
            }
            if (gradle.applicationId == null) gradle.applicationId = gradle.namespace;
            return gradle;
        }

        private static String find(String text, String regex) {
            Matcher m = Pattern.compile(regex).matcher(text);
            return m.find() ? m.group(1) : null;
        }

        /** The debug build's BuildConfig, as AGP writes it. */
        String buildConfigClass() {
            return "/** Made by app-typecheck as the Android build makes it (debug build). */\n"
                    + "package " + namespace + ";\n\n"
                    + "public final class BuildConfig {\n"
                    + "  public static final boolean DEBUG = Boolean.parseBoolean(\"true\");\n"
                    + "  public static final String APPLICATION_ID = " + javaString(applicationId) + ";\n"
                    + "  public static final String BUILD_TYPE = \"debug\";\n"
                    + "  public static final int VERSION_CODE = " + versionCode + ";\n"
                    + "  public static final String VERSION_NAME = " + (versionName == null ? "null" : javaString(versionName)) + ";\n"
                    + "}\n";
        }
    }

    /** The resources of app/src/main/res by type and name, as R names them. */
    private static final class Resources {
        private static final List<String> FILE_TYPES = List.of(
                "anim", "animator", "color", "drawable", "font", "interpolator", "layout", "menu",
                "mipmap", "navigation", "raw", "transition", "xml");
        private static final Map<String, String> VALUE_TYPES = Map.ofEntries(
                Map.entry("string", "string"), Map.entry("color", "color"), Map.entry("dimen", "dimen"),
                Map.entry("bool", "bool"), Map.entry("integer", "integer"), Map.entry("fraction", "fraction"),
                Map.entry("style", "style"), Map.entry("plurals", "plurals"), Map.entry("attr", "attr"),
                Map.entry("drawable", "drawable"), Map.entry("array", "array"),
                Map.entry("string-array", "array"), Map.entry("integer-array", "array"));
        private static final Pattern NEW_ID = Pattern.compile("@\\+id/([A-Za-z0-9_.]+)");

        final Map<String, TreeSet<String>> names = new TreeMap<>();
        final Map<String, List<String>> styleables = new TreeMap<>();

        static Resources read(Path res, Printer printer) throws IOException {
            Resources resources = new Resources();
            if (!Files.isDirectory(res)) return resources;
            List<Path> dirs;
            try (Stream<Path> list = Files.list(res)) {
                dirs = list.filter(Files::isDirectory).sorted().toList();
            }
            for (Path dir : dirs) {
                String type = dir.getFileName().toString().split("-", 2)[0];
                List<Path> files;
                try (Stream<Path> list = Files.list(dir)) {
                    files = list.filter(Files::isRegularFile).sorted().toList();
                }
                for (Path file : files) {
                    String fileName = file.getFileName().toString();
                    if (fileName.startsWith(".")) continue;
                    if (type.equals("values")) {
                        if (fileName.endsWith(".xml")) resources.readValues(file, printer);
                    } else if (FILE_TYPES.contains(type)) {
                        int dot = fileName.indexOf('.');
                        resources.add(type, dot < 0 ? fileName : fileName.substring(0, dot));
                        if (fileName.endsWith(".xml")) {
                            Matcher m = NEW_ID.matcher(Files.readString(file, StandardCharsets.UTF_8));
                            while (m.find()) resources.add("id", m.group(1));
                        }
                    }
                }
            }
            return resources;
        }

        void add(String type, String name) {
            names.computeIfAbsent(type, t -> new TreeSet<>()).add(fieldName(name));
        }

        private void readValues(Path file, Printer printer) throws IOException {
            Document document;
            try {
                document = DocumentBuilderFactory.newInstance().newDocumentBuilder().parse(file.toFile());
            } catch (SAXParseException e) {
                printer.error(file.toString(), e.getLineNumber(), e.getColumnNumber(), e.getMessage());
                return;
            } catch (Exception e) {
                printer.error(file.toString(), 0, 0, e.getMessage());
                return;
            }
            for (Node node = document.getDocumentElement().getFirstChild(); node != null; node = node.getNextSibling()) {
                if (!(node instanceof Element element)) continue;
                String tag = element.getTagName();
                String name = element.getAttribute("name");
                if (name.isEmpty()) continue;
                if (tag.equals("item")) {
                    String type = element.getAttribute("type");
                    if (!type.isEmpty()) add(type, name);
                } else if (tag.equals("declare-styleable")) {
                    List<String> attrs = styleables.computeIfAbsent(fieldName(name), n -> new ArrayList<>());
                    for (Node child = element.getFirstChild(); child != null; child = child.getNextSibling()) {
                        if (child instanceof Element attr && attr.getTagName().equals("attr")) {
                            String attrName = attr.getAttribute("name");
                            attrs.add(fieldName(attrName));
                            if (!attrName.startsWith("android:")) add("attr", attrName);
                            addEnumIds(attr);
                        }
                    }
                } else if (VALUE_TYPES.containsKey(tag)) {
                    add(VALUE_TYPES.get(tag), name);
                    if (tag.equals("attr")) addEnumIds(element);
                }
            }
        }

        /** aapt2 gives each enum and flag value of an attribute an id. */
        private void addEnumIds(Element attr) {
            for (Node child = attr.getFirstChild(); child != null; child = child.getNextSibling()) {
                if (child instanceof Element value
                        && (value.getTagName().equals("enum") || value.getTagName().equals("flag"))) {
                    add("id", value.getAttribute("name"));
                }
            }
        }

        private static String fieldName(String name) {
            return name.replace(':', '_').replace('.', '_').replace('-', '_');
        }

        /** R.java as AGP 8 makes it for the app module: own resources only, non-final fields. */
        String rClass(String namespace) {
            StringBuilder java = new StringBuilder();
            java.append("/** Made by app-typecheck from app/src/main/res as the Android build makes it. */\n");
            java.append("package ").append(namespace).append(";\n\npublic final class R {\n");
            int typeIndex = 1;
            Map<String, TreeSet<String>> all = new TreeMap<>(names);
            if (!styleables.isEmpty()) all.computeIfAbsent("styleable", t -> new TreeSet<>());
            for (Map.Entry<String, TreeSet<String>> type : all.entrySet()) {
                java.append("  public static final class ").append(type.getKey()).append(" {\n");
                int id = 0;
                if (type.getKey().equals("styleable")) {
                    for (Map.Entry<String, List<String>> styleable : styleables.entrySet()) {
                        java.append("    public static int[] ").append(styleable.getKey()).append(" = {};\n");
                        int index = 0;
                        for (String attr : styleable.getValue()) {
                            java.append("    public static int ").append(styleable.getKey()).append('_').append(attr)
                                    .append(" = ").append(index++).append(";\n");
                        }
                    }
                } else {
                    for (String name : type.getValue()) {
                        java.append("    public static int ").append(name).append(" = 0x")
                                .append(Integer.toHexString(0x7f000000 | (typeIndex << 16) | id++)).append(";\n");
                    }
                }
                java.append("  }\n");
                typeIndex++;
            }
            java.append("}\n");
            return java.toString();
        }
    }

    private static String javaString(String s) {
        StringBuilder b = new StringBuilder("\"");
        for (char c : s.toCharArray()) {
            if (c == '"' || c == '\\') b.append('\\').append(c);
            else if (c < 0x20) b.append(String.format("\\u%04x", (int) c));
            else b.append(c);
        }
        return b.append('"').toString();
    }

    private static void deleteTree(Path root) throws IOException {
        if (!Files.exists(root)) return;
        try (Stream<Path> walk = Files.walk(root)) {
            for (Path p : walk.sorted(Comparator.reverseOrder()).toList()) Files.deleteIfExists(p);
        }
    }
}
